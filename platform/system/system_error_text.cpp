/*
 * Maps errno values to Czech message texts. Some values share one text: EACCES with EPERM, ENXIO
 * with ENODEV, EMFILE with ENFILE, and EHOSTUNREACH with ENETUNREACH. `path_error` puts a path in
 * front of that text; for example, `path_error("/tmp/x", ENOENT)` gives "/tmp/x: Soubor nebo
 * adresář neexistuje".
 */
#include "platform/system/system_error_text.h"

#include <cerrno>

namespace tarvo::sys {

std::string system_error_text(int e) {
    switch (e) {
    case ENOENT: return "Soubor nebo adresář neexistuje";
    case EACCES:
    case EPERM: return "Přístup odepřen";
    case EEXIST: return "Soubor už existuje";
    case ENOTDIR: return "Část cesty není adresář";
    case EISDIR: return "Je to adresář";
    case ENOSPC: return "Na disku není místo";
    case EDQUOT: return "Překročena kvóta disku";
    case EROFS: return "Disk je jen pro čtení";
    case EBUSY: return "Zařízení nebo soubor je obsazen";
    case ENXIO:
    case ENODEV: return "Zařízení není připojeno";
    case EIO: return "Chyba čtení nebo zápisu na zařízení";
    case EMFILE:
    case ENFILE: return "Příliš mnoho otevřených souborů";
    case ENAMETOOLONG: return "Příliš dlouhé jméno souboru";
    case EAGAIN: return "Zařízení teď nepřijímá data";
    case EINVAL: return "Neplatný argument";
    case ELOOP: return "Příliš mnoho symbolických odkazů v cestě";
    case ETXTBSY: return "Soubor je používán";
    case ECONNREFUSED: return "Spojení odmítnuto";
    case ETIMEDOUT: return "Vypršel čas spojení";
    case EHOSTUNREACH:
    case ENETUNREACH: return "Síť nebo počítač je nedostupný";
    case ENOMEM: return "Nedostatek paměti";
    case EPIPE: return "Druhá strana spojení skončila";
    // Any errno not listed above keeps its number, for example 9999 gives "Systémová chyba 9999".
    default: return "Systémová chyba " + std::to_string(e);
    }
}

std::string path_error(const std::string& path, int e) { return path + ": " + system_error_text(e); }

}  // namespace tarvo::sys
