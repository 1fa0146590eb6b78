#pragma once
// Makes a tool the runtime's active tool for as long as the scope lives and
// gives the code before it back afterwards, so a tool opened from another one
// (the text editor on a memo of the record editor) leaves its caller's code.
#include "host/port/active_tool.h"
#include "host/port/host_port.h"
#include "host/runtime/session.h"

namespace tarvo {

struct ActiveToolCode {
    int code = kNoTool;
};

class ActiveToolScope {
public:
    ActiveToolScope(Session& session, int code) : session_(session), previous_(session.part<ActiveToolCode>().code) {
        set(code);
    }
    ~ActiveToolScope() { set(previous_); }
    ActiveToolScope(const ActiveToolScope&) = delete;
    ActiveToolScope& operator=(const ActiveToolScope&) = delete;

private:
    void set(int code) {
        session_.part<ActiveToolCode>().code = code;
        if (session_.host) session_.host->set_active_tool(code);
    }
    Session& session_;
    int previous_;
};

}  // namespace tarvo
