// Worker RuntimeThreads. `.begin_thr` ... `.end_thr` in a procedure: the
// lines between them are written to "threadNN.bak" in the working directory
// and run there as a procedure by a worker with number NN (1 upwards; the
// main RuntimeThread is 0). A worker has its own Session: its own variables
// (the caller's globals copied in), no keyboard (questions get empty
// answers), its screen rows appended to "threadNN.his", and the station
// number 2 * station + NN for per-station files. `.wait_thr` waits for the
// session's workers; they are asked to stop and joined when the session ends.
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

#include "host/runtime/builtin_prompt.h"
#include "host/runtime/session.h"
#include "host/runtime/worker_turn.h"
#include "language/interpreter/interpreter.h"
#include "language/interpreter/levels.h"
#include "language/vocabulary/vocabulary.h"
#include "platform/files/path_mapper.h"

namespace tarvo::interp {
namespace {

namespace voc = vocabulary;

// Worker numbers in use, process-wide (the numbers name shared files).
std::mutex& numbers_mutex() {
    static std::mutex m;
    return m;
}
std::vector<bool>& numbers_in_use() {
    static std::vector<bool> used(100, false);
    return used;
}

int claim_number() {
    std::lock_guard lock(numbers_mutex());
    auto& used = numbers_in_use();
    for (std::size_t i = 1; i < used.size(); ++i)
        if (!used[i]) {
            used[i] = true;
            return static_cast<int>(i);
        }
    throw TarvoError(kErrorNotAvailable, "no free thread number");
}

void release_number(int n) {
    std::lock_guard lock(numbers_mutex());
    numbers_in_use()[static_cast<std::size_t>(n)] = false;
}

std::string two_digits(int n) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

std::string working_path(const std::string& name) {
    std::string p = files::path_mapper().to_linux(name);
    return p.empty() ? name : p;
}

struct Worker {
    std::unique_ptr<Session> session;
    std::thread thread;
    int number = 0;  // given back when the worker is joined, so that files keep their owner
    std::atomic<bool> finished{false};
};

}  // namespace

// The workers a session started (a Session part).
struct Workers {
    std::vector<std::unique_ptr<Worker>> list;
    // The workers' turn: the ones that have finished are joined and their numbers given back.
    void reap() {
        for (auto it = list.begin(); it != list.end();) {
            Worker& w = **it;
            if (!w.finished.load()) {
                ++it;
                continue;
            }
            if (w.thread.joinable()) w.thread.join();
            release_number(w.number);
            it = list.erase(it);
        }
    }
    ~Workers() {
        for (auto& w : list) interpreter(*w->session).request_stop();
        for (auto& w : list) {
            if (w->thread.joinable()) w->thread.join();
            release_number(w->number);
        }
    }
};

void Interpreter::begin_worker() {
    if (levels_.empty()) throw TarvoError(kErrorNotAvailable, ".begin_thr");
    // The block: every line up to the matching .end_thr, as written.
    std::string body;
    int depth = 1;
    // The lines are taken as written: the worker substitutes them when it runs them.
    auto& substitution = reader_state().settings.substitution;
    const bool substituting = substitution;
    substitution = false;
    struct Restore {
        bool& flag;
        bool value;
        ~Restore() { flag = value; }
    } restore{substitution, substituting};
    for (;;) {
        if (!read_line()) throw TarvoError(err::kBlockEnd, ".end_thr");
        std::string text = compiled_line_ && prefix_ > 0 ? expand_compiled(line_) : line_;
        voc::Match m = voc::lookup(text);
        if (m.group == voc::kWindows && m.code == 93) ++depth;
        if (m.group == voc::kWindows && m.code == 95 && --depth == 0) break;
        body += text + "\r\n";
    }
    pos_ = end_;

    int number = claim_number();
    const std::string name = "thread" + two_digits(number);
    {
        std::FILE* f = std::fopen(working_path(name + ".bak").c_str(), "wb");
        if (!f) {
            release_number(number);
            throw TarvoError(111, name + ".bak");
        }
        std::fwrite(body.data(), 1, body.size(), f);
        std::fclose(f);
    }

    auto worker = std::make_unique<Worker>();
    worker->number = number;
    worker->session = std::make_unique<Session>();
    Session& ws = *worker->session;
    ws.thread_number = number;
    Interpreter& wi = interpreter(ws);
    wi.procedure_search_path = procedure_search_path;
    wi.station = 2 * station + number;
    wi.reader_state().settings = reader_state().settings;
    wi.reader_state().settings.substitution = substituting;
    // The configured settings the worker's `$flg` reports.
    wi.settings_.line = settings_.line;
    wi.settings_.number_digits = settings_.number_digits;
    inherit_worker(*this, wi);
    for (const vars::Variable* v : vars_.all())
        if (v->kind == vars::Kind::number || v->kind == vars::Kind::string || v->kind == vars::Kind::flag)
            wi.vars_.define(v->name, v->kind, true) = *v;
    Worker& self = *worker;
    worker->thread = std::thread([&ws, &wi, &self, name, number] {
        try {
            prepare_worker(wi);
            wi.start_procedure(name + ".bak");
            Statement st;
            while (!wi.levels_.empty()) {
                try {
                    wi.check_time_limit();
                    if (!wi.next_statement(st)) {
                        wi.exit_file_level();
                        continue;
                    }
                    wi.execute(st);
                    if (wi.end_session_) break;
                } catch (const TarvoError& e) {
                    if (!wi.handle_error(e)) throw;
                }
            }
        } catch (const TarvoError& e) {
            wi.write_line("Chyba " + std::to_string(e.number()) + (e.detail().empty() ? "" : ": " + e.detail()));
        } catch (const std::exception& e) {
            wi.write_line(e.what());
        }
        while (!wi.levels_.empty()) wi.pop_level();
        self.finished.store(true);
        (void)ws;
        (void)number;
    });
    session_->part<Workers>().list.push_back(std::move(worker));
    auto& turn = session_->part<WorkerTurn>();
    if (!turn.has("workers"))
        turn.add("workers", [](Session& s) {
            if (auto* workers = s.find_part<Workers>()) workers->reap();
        });
}

void Interpreter::wait_workers() {
    auto* workers = session_->find_part<Workers>();
    if (!workers) return;
    for (auto& w : workers->list) {
        if (w->thread.joinable()) w->thread.join();
        release_number(w->number);
    }
    workers->list.clear();
}

}  // namespace tarvo::interp
