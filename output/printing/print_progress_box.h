#pragma once
// The box a page printer's job shows on the session's text screen while it
// prints: the job's title in its frame, the page being printed and that Esc
// stops the job. Closed with the job.
#include <string>

namespace tarvo {
class Session;
}

namespace tarvo::printing {

inline constexpr const char* kProgressPage = "Tisk strany %d";
inline constexpr const char* kProgressCancel = "Esc - zrušení tisku";

class PrintProgressBox {
public:
    // `title` in the internal page. Without a screen there is no box.
    PrintProgressBox(Session& session, const std::string& title);
    ~PrintProgressBox();
    PrintProgressBox(const PrintProgressBox&) = delete;
    PrintProgressBox& operator=(const PrintProgressBox&) = delete;

    void page(int number);

private:
    Session& session_;
    int window_ = 0;
    int top_ = 0, left_ = 0, width_ = 0;
    int colour_ = 0x70;
};

}  // namespace tarvo::printing
