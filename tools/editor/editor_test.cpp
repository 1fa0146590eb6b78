// The editor inside one process: the memo request other tools use, a save
// whose writes fail (a full disk, simulated), the forms of files, the macro
// file and the help request.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/headless/headless_host.h"
#include "host/headless/key_script.h"
#include "host/port/end_of_run.h"
#include "host/messages/output_channels.h"
#include "host/runtime/help_request.h"
#include "host/runtime/session.h"
#include "host/runtime/text_edit_request.h"
#include "host/screen/text_screen.h"
#include "platform/codepages/code_page.h"
#include "tests/support/temp_dir.h"
#include "tools/editor/editor_state.h"
#include "tools/editor/install.h"
#include "tools/editor/text_editor.h"
#include "tools/editor/text_file.h"
#include "tools/editor/text_macros.h"

namespace tarvo::editor {
namespace {

// A session with a screen and a headless host that types `keys`.
struct EditorSession {
    // The members are declared in the order host, screen, session, so host exists before screen
    // takes its address. The session points into this object, which therefore must not be copied
    // or moved.
    explicit EditorSession(const std::string& keys)
        : host(KeySource::from_text(keys, standard_key_script_syntax())), screen(ScreenOptions{}, &host) {
        session.host = &host;
        session.screen = &screen;
        install_on(session);
    }
    // The expectations below compare whole rows with strings that have no trailing blanks, and an
    // empty row with "".
    std::string row(int n) const { return screen.row_text(n, 0, screen.columns()); }

    HeadlessHost host;
    TextScreen screen;
    Session session;
};

// A file that cannot be read gives an empty string.
std::string file_bytes(const std::string& path) {
    std::string bytes;
    read_whole_file(path, &bytes);
    return bytes;
}

// The memo keeps its CRLF line breaks in every case. The cases ending in AAS keep the edit, and
// the one ending in ESC reports a cancel and leaves the memo as it was. In view mode, the typed
// keys leave the text and the flags untouched.
TEST(EditorRequests, MemoIsEditedInPlaceAndEscKeepsIt) {
    struct Case {
        const char* keys;
        bool read_only;
        bool changed, cancelled;
        const char* text;
    };
    const Case cases[] = {
        {"CSD \" konec\" AAS", false, true, false, "prvni\r\ndruha konec"},
        {"CSD \" konec\" ESC", false, false, true, "prvni\r\ndruha"},
        {"AAS", false, false, false, "prvni\r\ndruha"},
        {"\"x\" CCY AAS", true, false, false, "prvni\r\ndruha"},  // viewing changes nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        EditorSession s(c.keys);
        std::string memo = "prvni\r\ndruha";
        TextEditOptions options;
        options.read_only = c.read_only;
        TextEditResult r = s.session.part<TextEditRequests>().edit(s.session, memo, options);
        EXPECT_EQ(r.changed, c.changed);
        EXPECT_EQ(r.cancelled, c.cancelled);
        EXPECT_EQ(memo, c.text);
    }
}

// For a window on rows 5–12 and columns 10–70, row 5 is the status bar, row 6 the text (after 10
// blank columns) and row 12 the help line. EndOfRun is thrown when the scripted keys run out,
// while the editor is still open, so the screen is checked as it stood then.
TEST(EditorRequests, MemoWindowShowsItsTitleAndHelpLine) {
    EditorSession s("\"x\"");
    std::string memo = "alfa";
    TextEditOptions options;
    options.top = 5, options.left = 10, options.bottom = 12, options.right = 70;
    EXPECT_THROW(s.session.part<TextEditRequests>().edit(s.session, memo, options), EndOfRun);
    EXPECT_NE(s.row(5).find(" Editace memo "), std::string::npos) << s.row(5);
    EXPECT_EQ(s.row(6), std::string(10, ' ') + "xalfa");
    EXPECT_NE(s.row(12).find("Editace memo Alt-S(ulož+konec) Esc-(neulož)"), std::string::npos) << s.row(12);
    EXPECT_EQ(s.row(13), "");  // nothing below the window

    // Shift+F9 shows it on the whole screen, a second time in its window again.
    EditorSession large("SF9 \"y\"");
    EXPECT_THROW(large.session.part<TextEditRequests>().edit(large.session, memo, options), EndOfRun);
    EXPECT_EQ(large.row(1), "yalfa");
    EXPECT_NE(large.row(24).find("Editace memo"), std::string::npos);
    EditorSession back("SF9 SF9 \"y\"");
    EXPECT_THROW(back.session.part<TextEditRequests>().edit(back.session, memo, options), EndOfRun);
    EXPECT_EQ(back.row(6), std::string(10, ' ') + "yalfa");
    EXPECT_EQ(back.row(1), "");
}

// A keyboard whose Shift key is held down all the time.
class ShiftHeldHost : public HeadlessHost {
public:
    using HeadlessHost::HeadlessHost;
    // The key_state query always answers 1, so every movement is taken as a shifted one.
    int query(HostQuery what) override { return what == HostQuery::key_state ? 1 : HeadlessHost::query(what); }
};

TEST(EditorRequests, ShiftWithMovementsMarksTheBlock) {
    ShiftHeldHost host(KeySource::from_text("VP VP VP DO AAY AAS", standard_key_script_syntax()));
    TextScreen screen(ScreenOptions{}, &host);
    Session session;
    session.host = &host;
    session.screen = &screen;
    install_on(session);
    std::string memo = "abcdef\nghijkl";
    TextEditResult r = session.part<TextEditRequests>().edit(session, memo, {});
    EXPECT_TRUE(r.changed);
    // Deleting the block left "jkl" alone, so "abcdef\nghi", line break included, was inside it.
    EXPECT_EQ(memo, "jkl");  // from where the shifted moves began to the cursor
}

TEST(EditorRequests, BlockIsPrintedOnThePrinterChannel) {
    EditorSession s("DO AAB DO VP AAK AAT AAS");
    std::vector<std::string> printed;
    // A new_line call starts a new entry, and text is appended to the last entry. This is how the
    // block's two lines become "dva" and "t".
    s.session.part<OutputChannels>().printer = [&](std::string_view text, bool new_line) {
        if (new_line) printed.emplace_back();
        printed.back() += text;
        return 0;
    };
    std::string memo = "jedna\ndva\ntri\n";
    s.session.part<TextEditRequests>().edit(s.session, memo, {});
    EXPECT_EQ(printed, (std::vector<std::string>{"dva", "t"}));
    // No printer is set on this session, so printing gives the single beep.
    EditorSession without("AAA AAT AAS");
    without.session.part<TextEditRequests>().edit(without.session, memo, {});
    EXPECT_EQ(without.host.beeps(), 1);  // no printer: a beep
}

TEST(EditorSaving, FailedWritesLeaveTheOriginalAndTheBackupAlone) {
    test_support::TempDir dir("editor-save");
    { std::ofstream(dir / "f.txt", std::ios::binary) << "puvodni\n"; }
    { std::ofstream(dir / "f.bak", std::ios::binary) << "stara zaloha\n"; }
    // The writer gives up after the first few bytes, as on a full disk.
    SaveOptions failing;
    // The writer gives up after writing 3 bytes of the first chunk, so the save has already begun
    // when it fails.
    failing.write = [](files::AtomicFileWriter& w, std::string_view chunk) {
        w.write(chunk.substr(0, 3));
        return false;
    };
    std::string error;
    EXPECT_EQ(save_file_safely(dir / "f.txt", "novy text\n", failing, &error), SaveResult::write_failed);
    EXPECT_EQ(file_bytes(dir / "f.txt"), "puvodni\n");
    EXPECT_EQ(file_bytes(dir / "f.bak"), "stara zaloha\n");
    // A save that succeeds moves the old contents into f.bak, which replaces the earlier backup.
    EXPECT_EQ(save_file_safely(dir / "f.txt", "novy text\n"), SaveResult::saved);
    EXPECT_EQ(file_bytes(dir / "f.txt"), "novy text\n");
    EXPECT_EQ(file_bytes(dir / "f.bak"), "puvodni\n");
}

TEST(EditorSaving, ABackupThatCannotBeKeptChangesNothing) {
    test_support::TempDir dir("editor-bak");
    { std::ofstream(dir / "f.txt", std::ios::binary) << "puvodni\n"; }
    // Because the backup cannot be made, the save stops before anything is written. The listing
    // below shows that only the two original entries remain.
    std::filesystem::create_directory(dir / "f.bak");  // the backup's name is taken by a folder
    std::string error;
    EXPECT_EQ(save_file_safely(dir / "f.txt", "novy text\n", {}, &error), SaveResult::backup_failed);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(file_bytes(dir / "f.txt"), "puvodni\n");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "f.bak"));
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir.path)) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"f.bak", "f.txt"}));  // no temporary file stays behind
}

TEST(EditorSaving, LinkKeepsPointingAtTheSavedTextAndABakFileLeavesNoTemporary) {
    test_support::TempDir dir("editor-link");
    ::mkdir((dir / "skutecne").c_str(), 0755);
    { std::ofstream(dir / "skutecne/f.txt", std::ios::binary) << "puvodni\n"; }
    ASSERT_EQ(::symlink("skutecne/f.txt", (dir / "odkaz.txt").c_str()), 0);
    // The link stays a link, the text is written to its target, and the backup is made in the
    // target's directory rather than beside the link.
    EXPECT_EQ(save_file_safely(dir / "odkaz.txt", "novy text\n"), SaveResult::saved);
    struct stat st;
    ASSERT_EQ(::lstat((dir / "odkaz.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(file_bytes(dir / "skutecne/f.txt"), "novy text\n");
    EXPECT_EQ(file_bytes(dir / "skutecne/f.bak"), "puvodni\n");  // the backup beside the file itself

    { std::ofstream(dir / "stary.bak", std::ios::binary) << "puvodni\n"; }
    // Saving a file that already has the .bak extension still works and leaves no ".tmp~" file
    // behind.
    EXPECT_EQ(save_file_safely(dir / "stary.bak", "novy\n"), SaveResult::saved);
    EXPECT_EQ(file_bytes(dir / "stary.bak"), "novy\n");
    EXPECT_NE(::access((dir / "stary.bak.tmp~").c_str(), F_OK), 0);
}

TEST(EditorSaving, EditorSaysSoAndStaysOpenWhenTheDiskIsFull) {
    test_support::TempDir dir("editor-full");
    { std::ofstream(dir / "f.txt", std::ios::binary) << "puvodni\n"; }
    // The writer fails every time, so both saves fail. The " " key dismisses the first note,
    // because show_note reads and drops one key, so "y" lands after "x" and row 1 reads
    // "xypuvodni". The file itself is untouched.
    EditorSession s("\"x\" AAS \" \" \"y\" AAS");
    s.session.part<EditorSettings>().write = [](files::AtomicFileWriter&, std::string_view) { return false; };
    EditRequest request;
    request.file = dir / "f.txt";
    EditEnd end;
    EXPECT_THROW(edit_file(s.session, request, &end), EndOfRun);  // still open when the keys ran out
    EXPECT_EQ(file_bytes(dir / "f.txt"), "puvodni\n");
    EXPECT_NE(to_utf8(from_utf8(s.row(24))).find("Málo místa na disku!"), std::string::npos) << s.row(24);
    EXPECT_NE(s.row(1).find("xypuvodni"), std::string::npos) << s.row(1);
}

TEST(EditorFiles, FormsOfFilesComeBackExactly) {
    // Decoding and then encoding gives back these bytes exactly. The cases cover LF, CRLF, a
    // missing last line break, a byte-order mark, a trailing 0x1A, a lone CR and an empty file.
    const std::string samples[] = {
        "a\nb\n", "a\r\nb\r\n", "a\r\nb", "\xEF\xBB\xBF" "\xC5\xBE\r\n", "x\x1A", "a\rb\n", "",
        "k\xC5\xAF\xC5\x88 \xE2\x82\xAC\n",  // the euro sign is not in the internal page
    };
    for (const auto& bytes : samples) {
        SCOPED_TRACE(bytes);
        FileForm form;
        std::string text = decode_file_text(bytes, &form);
        // A character that the internal page lacks cannot come back, so only the first 5 bytes are
        // compared for that sample.
        if (bytes.find("\xE2\x82\xAC") != std::string::npos) {
            EXPECT_TRUE(form.utf8);
            EXPECT_EQ(encode_file_text(text, form).substr(0, 5), "k\xC5\xAF\xC5\x88");  // the Czech letters stay
            continue;
        }
        EXPECT_EQ(encode_file_text(text, form), bytes);
    }
    FileForm utf8;
    EXPECT_EQ(decode_file_text("\xC5\xBElu\xC5\xA5ou\xC4\x8Dk\xC3\xBD", &utf8), from_utf8("žluťoučký"));
    EXPECT_TRUE(utf8.utf8);
    EXPECT_FALSE(looks_like_utf8(from_utf8("žluťoučký")));  // the internal page is not taken for UTF-8
    // The extension is replaced by ".bak". A name with no extension gets ".bak" appended, and a
    // dot in a directory's name is not taken as the extension.
    EXPECT_EQ(backup_path("/d/proc.cmd"), "/d/proc.bak");
    EXPECT_EQ(backup_path("/d.x/makefile"), "/d.x/makefile.bak");
}

TEST(EditorFiles, AppendingWritesOverTheEndMark) {
    test_support::TempDir dir("editor-append");
    { std::ofstream(dir / "a.txt", std::ios::binary) << "prvni\r\n\x1A"; }
    // The trailing 0x1A is overwritten by the appended text, and a file that does not exist is
    // created with just the text.
    ASSERT_TRUE(append_to_file(dir / "a.txt", "blok\r\n"));
    EXPECT_EQ(file_bytes(dir / "a.txt"), "prvni\r\nblok\r\n");
    ASSERT_TRUE(append_to_file(dir / "b.txt", "novy"));
    EXPECT_EQ(file_bytes(dir / "b.txt"), "novy");
}

TEST(EditorMacros, MacroFileIsReadDefensively) {
    // The first macro's header gives first 5. The line that is not a header ends the list, even
    // though more lines follow it.
    MacroFile ok = parse_macros("1,2,5,6\r\npr\r\n.a\r\n.b\r\n2,-1,0,0\r\nx\r\ny\r\nbody\r\nnot a header\r\n1,1,0,0\r\nq\r\nw\r\n");
    ASSERT_EQ(ok.macros.size(), 2u);  // the line that is no header ends the list
    EXPECT_EQ(ok.macros[0].name, "pr");
    EXPECT_EQ(ok.macros[0].body, ".a\n.b");
    EXPECT_EQ(ok.macros[0].first, 5);
    EXPECT_EQ(ok.macros[1].name, "x\ny");
    EXPECT_TRUE(ok.macros[1].flag);
    // The second header promises lines that never come. That marks the file as damaged and keeps
    // no macros, not even the complete first one.
    MacroFile cut = parse_macros("1,1,0,0\nab\ncd\n3,1,0,0\nonly one name line\n");
    EXPECT_TRUE(cut.damaged);
    EXPECT_TRUE(cut.macros.empty());
    EXPECT_TRUE(parse_macros("").macros.empty());
    // macro_before matches only a macro's whole name at the end of the text, so "text p" finds
    // nothing.
    EXPECT_EQ(macro_before(ok.macros, "text pr")->body, ".a\n.b");
    EXPECT_EQ(macro_before(ok.macros, "text p"), nullptr);
}

TEST(EditorHelp, F1AsksTheViewerAndNothingIsSaidWithoutOne) {
    // F1 asks the viewer for "edi590.xhl" and Ctrl+F1 asks for "dok590.xhl", in that order.
    EditorSession s("F1 CF1 \"x\"");
    std::vector<std::string> asked;
    s.session.part<HelpRequests>().show = [&](Session&, const std::string& file, const std::string&) {
        asked.push_back(file);
        return true;
    };
    std::string memo;
    EXPECT_THROW(s.session.part<TextEditRequests>().edit(s.session, memo, {}), EndOfRun);
    EXPECT_EQ(asked, (std::vector<std::string>{"edi590.xhl", "dok590.xhl"}));

    // With no viewer set, F1 does nothing that can be seen: there is no beep and no note, and the
    // "x" that follows is typed into the text as usual.
    EditorSession quiet("F1 \"x\"");
    EXPECT_THROW(quiet.session.part<TextEditRequests>().edit(quiet.session, memo, {}), EndOfRun);
    EXPECT_EQ(quiet.row(1), "x");
    EXPECT_EQ(quiet.host.beeps(), 0);
}

}  // namespace
}  // namespace tarvo::editor
