// The print server's client library, loaded when a run first prints to a
// print queue or asks for the list of queues (see library_on_demand.h).
#include <cups/cups.h>

#include "platform/libraries/library_on_demand.h"

namespace {
// The object holds only the run-time file name from TARVO_CUPS_LIBRARY. Nothing is opened until
// one of the functions below is first called. Each definition then opens the library (opening it
// again only counts it again) and looks up its own name.
constexpr tarvo::libs::LibraryOnDemand cups(TARVO_CUPS_LIBRARY);
}

// Each definition keeps its looked-up pointer in its own function-local static. If the lookup
// throws std::runtime_error, that static stays uninitialised, so the next call to the same name
// tries again.
int cupsAddOption(const char* name, const char* value, int num_options, cups_option_t** options) {
    TARVO_PASS_ON(cups, cupsAddOption, name, value, num_options, options);
}
void cupsFreeOptions(int num_options, cups_option_t* options) {
    TARVO_PASS_ON(cups, cupsFreeOptions, num_options, options);
}
int cupsGetDests2(http_t* http, cups_dest_t** dests) { TARVO_PASS_ON(cups, cupsGetDests2, http, dests); }
void cupsFreeDests(int num_dests, cups_dest_t* dests) { TARVO_PASS_ON(cups, cupsFreeDests, num_dests, dests); }
int cupsPrintFile2(http_t* http, const char* name, const char* filename, const char* title, int num_options,
                   cups_option_t* options) {
    TARVO_PASS_ON(cups, cupsPrintFile2, http, name, filename, title, num_options, options);
}
cups_dest_t* cupsGetNamedDest(http_t* http, const char* name, const char* instance) {
    TARVO_PASS_ON(cups, cupsGetNamedDest, http, name, instance);
}
const char* cupsGetOption(const char* name, int num_options, cups_option_t* options) {
    TARVO_PASS_ON(cups, cupsGetOption, name, num_options, options);
}
const char* cupsLastErrorString() { TARVO_PASS_ON(cups, cupsLastErrorString); }
// Setting the password callback is itself a first call: it loads the library even before any queue
// is asked for.
void cupsSetPasswordCB2(cups_password_cb2_t cb, void* user_data) { TARVO_PASS_ON(cups, cupsSetPasswordCB2, cb, user_data); }
