// The transfer library, loaded when a run first talks HTTP (see
// library_on_demand.h): a batch job that never does maps neither it nor the
// TLS and protocol libraries it brings along.
#include <curl/curl.h>

#include <cstdarg>

#include "platform/libraries/library_on_demand.h"

namespace {
constexpr tarvo::libs::LibraryOnDemand curl(TARVO_CURL_LIBRARY);
}

CURLcode curl_global_init(long flags) { TARVO_PASS_ON(curl, curl_global_init, flags); }
CURL* curl_easy_init(void) { TARVO_PASS_ON(curl, curl_easy_init, ); }
void curl_easy_cleanup(CURL* handle) { TARVO_PASS_ON(curl, curl_easy_cleanup, handle); }
void curl_easy_reset(CURL* handle) { TARVO_PASS_ON(curl, curl_easy_reset, handle); }
CURLcode curl_easy_perform(CURL* handle) { TARVO_PASS_ON(curl, curl_easy_perform, handle); }
const char* curl_easy_strerror(CURLcode code) { TARVO_PASS_ON(curl, curl_easy_strerror, code); }
curl_slist* curl_slist_append(curl_slist* list, const char* text) { TARVO_PASS_ON(curl, curl_slist_append, list, text); }
void curl_slist_free_all(curl_slist* list) { TARVO_PASS_ON(curl, curl_slist_free_all, list); }
int curl_strnequal(const char* a, const char* b, size_t n) { TARVO_PASS_ON(curl, curl_strnequal, a, b, n); }

// The two variadic calls take one argument after the option; its type
// follows from the option's number, as the library itself reads it.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    static auto* const set = curl.function(&curl_easy_setopt, "curl_easy_setopt");
    va_list args;
    va_start(args, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        result = set(handle, option, va_arg(args, long));
    } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
        result = set(handle, option, va_arg(args, void*));
    } else if (option < CURLOPTTYPE_OFF_T) {
        result = set(handle, option, va_arg(args, void (*)()));
    } else if (option < CURLOPTTYPE_BLOB) {
        result = set(handle, option, va_arg(args, curl_off_t));
    } else {
        result = set(handle, option, va_arg(args, void*));
    }
    va_end(args);
    return result;
}

CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
    static auto* const get = curl.function(&curl_easy_getinfo, "curl_easy_getinfo");
    va_list args;
    va_start(args, info);
    CURLcode result = get(handle, info, va_arg(args, void*));
    va_end(args);
    return result;
}
