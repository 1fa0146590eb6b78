// The engine's function table: every built-in name with its arity and
// argument kinds, and the functions that need nothing beyond numbers, texts
// and day codes.
#include "language/expr/functions.h"

#include <cmath>
#include <cstring>
#include <random>

#include "host/messages/tarvo_error.h"
#include "language/expr/collation.h"
#include "language/expr/expr_error.h"
#include "language/values/day_code.h"

namespace tarvo::expr {
namespace {

// id, name, arity, string arguments, string result, either kind accepted.
constexpr FunctionInfo kFunctions[] = {
    {0, "dn", 2, 0x0, false, false},
    {1, "pr", 2, 0x0, false, false},
    {2, "ne", 2, 0x0, false, false},
    {3, "ps", 2, 0x0, false, false},
    {4, "sv", 2, 0x0, false, false},
    {5, "cf", 3, 0x0, false, false},
    {6, "ad", 2, 0x0, false, false},
    {7, "e0", 2, 0x3, false, false},
    {8, "pd", 1, 0x0, false, false},
    {9, "de", 1, 0x0, false, false},
    {10, "me", 1, 0x0, false, false},
    {11, "ro", 1, 0x0, false, false},
    {12, "dr", 1, 0x0, false, false},
    {13, "e1", 2, 0x3, false, false},
    {14, "cd", 1, 0x0, false, false},
    {15, "pd", 1, 0x0, false, false},
    {16, "pw", 5, 0x0, false, false},
    {17, "pa", 4, 0x7, true, false},
    {18, "cu", 3, 0x1, true, false},
    {19, "ce", 2, 0x1, true, false},
    {20, "rp", 4, 0x7, true, false},
    {21, "lo", 1, 0x1, true, false},
    {22, "up", 1, 0x1, true, false},
    {23, "ed", 2, 0x0, true, false},
    {24, "eo", 2, 0x0, true, false},
    {25, "t0", 2, 0x3, false, false},
    {26, "t1", 2, 0x3, false, false},
    {27, "t2", 2, 0x3, false, false},
    {28, "t3", 2, 0x3, false, false},
    {29, "dv", 3, 0x0, false, false},
    {30, "ti", 2, 0x0, false, false},
    {31, "id", 2, 0x1, false, false},
    {32, "io", 2, 0x1, false, false},
    {33, "do", 1, 0x0, false, false},
    {34, "od", 1, 0x0, false, false},
    {35, "t4", 2, 0x2, false, false},
    {36, "t5", 2, 0x2, false, false},
    {37, "se", 3, 0x0, false, false},
    {38, "dt", 3, 0x0, false, false},
    {39, "sqrt", 1, 0x0, false, false},
    {40, "sin", 1, 0x0, false, false},
    {41, "cos", 1, 0x0, false, false},
    {42, "tan", 1, 0x0, false, false},
    {43, "asin", 1, 0x0, false, false},
    {44, "acos", 1, 0x0, false, false},
    {45, "atan", 1, 0x0, false, false},
    {46, "sinh", 1, 0x0, false, false},
    {47, "cosh", 1, 0x0, false, false},
    {48, "tanh", 1, 0x0, false, false},
    {49, "exp", 1, 0x0, false, false},
    {50, "ln", 1, 0x0, false, false},
    {51, "log", 1, 0x0, false, false},
    {52, "pow", 2, 0x0, false, false},
    {53, "exp", 1, 0x0, false, false},
    {54, "abs", 1, 0x0, false, false},
    {55, "col", 2, 0x0, false, false},
    {56, "frpa", 2, 0x1, false, false},
    {57, "topa", 2, 0x0, true, false},
    {58, "and", 2, 0x0, false, false},
    {59, "ior", 2, 0x0, false, false},
    {60, "dll", 4, 0x7, false, false},
    {61, "conv", 2, 0x1, true, false},
    {62, "slib", 1, 0x0, true, false},
    {63, "strl", 1, 0x1, false, false},
    {64, "numb", 1, 0x1, false, false},
    {65, "char", 1, 0x0, true, false},
    {66, "ome", 1, 0x0, false, false},
    {67, "oro", 1, 0x0, false, false},
    {68, "dmr", 3, 0x0, false, false},
    {69, "mr", 2, 0x0, false, false},
    {70, "xor", 2, 0x0, false, false},
    {71, "dati", 5, 0x0, false, false},
    {72, "vst", 2, 0x0, false, false},
    {73, "sgn", 1, 0x0, false, false},
    {74, "nak", 4, 0xD, true, false},
    {75, "smem", 5, 0x1B, true, false},
    {76, "atps", 1, 0x1, true, false},
    {77, "atpn", 1, 0x1, false, false},
    {78, "hkey", 1, 0x0, false, false},
    {79, "dtpr", 2, 0x0, false, false},
    {80, "mdnu", 1, 0x0, false, false},
    {81, "brv", 1, 0x0, false, false},
    {82, "key", 1, 0x0, false, false},
    {83, "prnt", 3, 0x5, true, true},
    {84, "t0r", 2, 0x3, false, false},
    {85, "t1r", 2, 0x3, false, false},
    {86, "t2r", 2, 0x3, false, false},
    {87, "t3r", 2, 0x3, false, false},
    {88, "t4r", 2, 0x3, false, false},
    {89, "t5r", 2, 0x3, false, false},
    {90, "call", 1, 0x1, false, false},
    {91, "jump", 1, 0x1, false, false},
    {92, "addt", 2, 0x0, false, false},
    {93, "refr", 1, 0x0, false, false},
    {94, "nrd", 1, 0x0, false, false},
    {95, "gsb", 1, 0x1, false, false},
    {96, "dbg", 1, 0x0, false, false},
    {97, "e2", 2, 0x3, false, false},
    {98, "e3", 2, 0x3, false, false},
    {99, "zvst", 1, 0x0, false, false},
    {100, "move", 2, 0x1, false, false},
    {101, "tyd", 2, 0x0, false, false},
    {102, "msg", 5, 0x3, false, false},
    {103, "htm", 1, 0x1, true, false},
    {104, "kale", 4, 0x0, false, false},
    {105, "html", 2, 0x1, true, false},
    {106, "uplo", 1, 0x1, true, false},
    {107, "lnm", 1, 0x1, true, false},
    {108, "rand", 2, 0x0, false, false},
    {109, "kalk", 3, 0x0, false, false},
    {110, "numk", 3, 0x0, false, false},
    {111, "txtk", 3, 0x0, false, false},
    {112, "logk", 3, 0x0, false, false},
    {113, "zb", 2, 0x0, false, false},
    {114, "eett", 1, 0x0, true, false},
    {115, "txnb", 1, 0x0, false, false},
    {116, "dadt", 1, 0x1, false, false},
    {117, "dc", 2, 0x0, false, false},
    {118, "cdpg", 2, 0x1, false, false},
    {119, "hm", 1, 0x0, false, false},
    {120, "sum", 3, 0x3, false, false},
};

constexpr double kDegree = 57.29577951308231;

std::int64_t int_arg(const FunctionValue& v) { return v.number.integer_part(); }

Number from_double(double v, int decimals, bool wide) { return Number::from_double(v, decimals, wide); }

std::size_t trimmed_length(std::string_view s) {
    std::size_t n = s.size();
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == 0)) --n;
    return n;
}

// Difference of the first differing characters (a missing one counts as blank).
std::int64_t compare_texts(std::string_view a, std::string_view b, const std::uint8_t* fold, bool trim) {
    std::size_t na = trim ? trimmed_length(a) : a.size(), nb = trim ? trimmed_length(b) : b.size();
    for (std::size_t i = 0; i < std::max(na, nb); ++i) {
        std::uint8_t x = i < na ? static_cast<std::uint8_t>(a[i]) : ' ';
        std::uint8_t y = i < nb ? static_cast<std::uint8_t>(b[i]) : ' ';
        if (fold) x = fold[x], y = fold[y];
        if (x != y) return static_cast<std::int64_t>(x) - static_cast<std::int64_t>(y);
    }
    return 0;
}

std::uint8_t upper(std::uint8_t c) {
    if (c >= 'a' && c <= 'z') return static_cast<std::uint8_t>(c - 32);
    if (c >= 0xC0 && c < 0xE0) return static_cast<std::uint8_t>(c + 0x20);
    return c;
}

std::int32_t day_arg(const FunctionValue& v) { return static_cast<std::int32_t>(v.number.integer_part()); }

class BuiltinTable final : public FunctionTable {
public:
    const FunctionInfo* find(std::string_view name) const override {
        char key[4] = {' ', ' ', ' ', ' '};
        for (std::size_t i = 0; i < 4 && i < name.size(); ++i) {
            char c = name[i];
            key[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
        }
        for (const FunctionInfo& f : kFunctions) {
            char k2[4] = {' ', ' ', ' ', ' '};
            std::memcpy(k2, f.name.data(), std::min<std::size_t>(4, f.name.size()));
            if (std::memcmp(key, k2, 4) == 0) return &f;
        }
        return nullptr;
    }

    void call(int id, std::span<const FunctionValue> a, FunctionValue& r, std::string& text, bool wide) const override {
        std::string_view n = kFunctions[id].name;
        r.is_text = kFunctions[id].returns_text;
        auto num = [&](double v, int dec) { r.number = from_double(v, dec, wide); };
        auto integer = [&](std::int64_t v) { r.number = Number(v, 0).checked(wide, "Operace + přetečení"); };
        auto x = [&](std::size_t k) { return a[k].number.to_double(); };
        auto set_text = [&]() { r.text = text; };
        if (n == "sqrt") {
            if (x(0) < 0) throw TarvoError(267, a[0].number.to_string());
            return num(std::sqrt(x(0)), 6);
        }
        if (n == "sin") return num(std::sin(x(0) / kDegree), 15);
        if (n == "cos") return num(std::cos(x(0) / kDegree), 15);
        if (n == "tan") {
            double c = std::cos(x(0) / kDegree);
            if (std::fabs(c) < 1e-12) throw TarvoError(245, a[0].number.to_string());
            return num(std::tan(x(0) / kDegree), 6);
        }
        if (n == "asin" || n == "acos") {
            double v = x(0);
            if (v < -1 || v > 1) v = v < 0 ? -1 : 1;  // shown as error 246 by the caller's message routine
            return num((n == "asin" ? std::asin(v) : std::acos(v)) * kDegree, 6);
        }
        if (n == "atan") return num(std::atan(x(0)) * kDegree, 6);
        if (n == "sinh") return num(std::sinh(x(0)), 6);
        if (n == "cosh") return num(std::cosh(x(0)), 6);
        if (n == "tanh") return num(std::tanh(x(0)), 6);
        if (n == "exp") return num(std::exp(x(0)), 6);
        if (n == "ln") {
            if (x(0) <= 0) throw TarvoError(248, a[0].number.to_string());
            return num(std::log(x(0)), 6);
        }
        if (n == "log") {
            if (x(0) <= 0) throw TarvoError(249, a[0].number.to_string());
            return num(std::log10(x(0)), 6);
        }
        if (n == "pow") {
            if (x(0) <= 0) throw TarvoError(250, a[0].number.to_string());
            return num(std::pow(x(0), x(1)), 6);
        }
        if (n == "pw") {
            if (x(0) < 0) throw TarvoError(err::kMessage, kNegativePowerBase);
            return num(std::pow(x(0), x(1)), a[0].number.decimals());
        }
        if (n == "abs") {
            r.number = a[0].number.sign() < 0 ? negate(a[0].number, wide) : a[0].number;
            return;
        }
        if (n == "sgn") return integer(a[0].number.sign());
        if (n == "and") return integer(int_arg(a[0]) & int_arg(a[1]));
        if (n == "ior") return integer(int_arg(a[0]) | int_arg(a[1]));
        if (n == "xor") return integer(int_arg(a[0]) ^ int_arg(a[1]));
        if (n == "dv" || n == "zb") {
            std::int64_t d = int_arg(a[1]);
            if (d == 0) throw TarvoError(err::kMessage, "Operace / přetečení");
            return integer(n == "dv" ? int_arg(a[0]) / d : int_arg(a[0]) % d);
        }
        if (n == "hm") return integer(int_arg(a[0]) - 40 * (int_arg(a[0]) / 100));
        if (n == "col") {
            std::int64_t rr = int_arg(a[0]), c = int_arg(a[1]);
            return integer(c + 10 * rr + 212 - (c < 8 ? 92 : 0) - (rr < 8 ? 120 : 0));
        }
        if (n == "dmr") {
            int y = static_cast<int>(int_arg(a[2]));
            if (y < 100) y += 1900;
            return integer(day_code(y, static_cast<int>(int_arg(a[1])), static_cast<int>(int_arg(a[0]))));
        }
        if (n == "mr") {
            int y = static_cast<int>(int_arg(a[1]));
            if (y < 100) y += 1900;
            return integer(month_code(y, static_cast<int>(int_arg(a[0]))));
        }
        if (n == "de") return integer(day_code_date(day_arg(a[0])).day);
        if (n == "me") return integer(day_code_date(day_arg(a[0])).month);
        if (n == "ro") return integer(day_code_date(day_arg(a[0])).year);
        if (n == "cd") return integer(weekday(day_arg(a[0])));
        if (n == "pd" && id == 8) return integer(calendar_days(day_arg(a[0])));
        if (n == "do") return integer(month_of_day_code(day_arg(a[0])));
        if (n == "od") return integer(first_day_of_month_code(day_arg(a[0])));
        if (n == "ome") return integer(month_code_date(day_arg(a[0])).month);
        if (n == "oro") return integer(month_code_date(day_arg(a[0])).year);
        if (n == "e0") return integer(compare_texts(a[0].text, a[1].text, kFoldPlain.data(), false));
        if (n == "e1") return integer(compare_texts(a[0].text, a[1].text, nullptr, false));
        if (n == "e3") return integer(compare_texts(a[0].text, a[1].text, kFoldPlain.data(), true));
        if (n == "e2") return integer(compare_texts(a[0].text, a[1].text, nullptr, true));
        if (n == "t2" || n == "t3" || n == "t2r" || n == "t3r") {
            bool want_in = n[1] == '3';
            bool from_end = n.size() == 3;
            std::string_view s = a[0].text, set = a[1].text;
            for (std::size_t k = 0; k < s.size(); ++k) {
                std::size_t i = from_end ? s.size() - 1 - k : k;
                bool in = set.find(s[i]) != std::string_view::npos;
                if (in == want_in) return integer(static_cast<std::int64_t>(i + 1));
            }
            return integer(0);
        }
        if (n == "strl") return integer(static_cast<std::int64_t>(trimmed_length(a[0].text)));
        if (n == "numb") return integer(a[0].text.empty() ? 0 : static_cast<std::uint8_t>(a[0].text[0]));
        if (n == "char") {
            text.assign(1, static_cast<char>(int_arg(a[0]) & 0xFF));
            return set_text();
        }
        if (n == "lo" || n == "up") {
            text.assign(a[0].text);
            for (auto& c : text)
                c = static_cast<char>(n == "lo" ? kFoldCase[static_cast<std::uint8_t>(c)] : upper(static_cast<std::uint8_t>(c)));
            return set_text();
        }
        if (n == "txnb") {
            std::int64_t v = 0;
            int dec = -1;
            bool neg = false;
            for (char c : a[0].text) {
                if (c == '-') neg = true;
                else if (c == '.' || c == ',') dec = dec < 0 ? 0 : dec;
                else if (c >= '0' && c <= '9' && v < INT64_MAX / 10) {
                    v = v * 10 + (c - '0');
                    if (dec >= 0) ++dec;
                }
            }
            r.number = Number(neg ? -v : v, dec < 0 ? 0 : std::min(dec, Number::kMaxDecimals));
            return;
        }
        if (n == "rand") {
            static thread_local std::mt19937_64 gen{std::random_device{}()};
            std::int64_t lo = int_arg(a[0]), hi = int_arg(a[1]);
            if (hi < lo) std::swap(lo, hi);
            return integer(std::uniform_int_distribution<std::int64_t>(lo, hi)(gen));
        }
        throw TarvoError(err::kMessage, "Funkce " + std::string(n) + " zde není k dispozici");
    }
};

}  // namespace

const FunctionTable& builtin_functions() {
    static const BuiltinTable table;
    return table;
}

}  // namespace tarvo::expr
