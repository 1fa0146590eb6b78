// Serial-port statements: .comset opens COMn with its line settings (or
// closes it), .comrd takes received bytes with a time-out, .comwr sends,
// .bfilecom sends a part of the binary file, .bcomfile writes received bytes
// into it, .fisk sends a request to a device and takes its whole answer.
// Ports stay open until closed or the run ends.
#include <array>
#include <chrono>
#include <memory>
#include <thread>

#include "host/runtime/session.h"
#include "language/binfiles/binary_file.h"
#include "language/binfiles/binfiles.h"
#include "language/interpreter/interpreter.h"
#include "language/statements/statement_arguments.h"
#include "language/vocabulary/vocabulary.h"
#include "platform/serial/serial_port.h"

namespace tarvo::binfiles {
namespace {

using interp::Interpreter;
using interp::Statement;
using statements::comma_arguments;
using statements::integer_argument;
using statements::text_argument;
using statements::variable_argument;

constexpr int kErrArguments = 16, kErrNotOpen = 21, kErrFile = 111;
constexpr int kMaxTimeoutMs = 600000;

struct ComPorts {
    std::array<std::unique_ptr<serial::SerialPort>, 10> ports;  // COM1-COM9
    int last = 0;  // the port .comset opened last: the one `$com` describes
};

std::vector<std::string> arguments(const Statement& st, std::size_t least, std::size_t most) {
    auto args = comma_arguments(st.args);
    if (args.size() < least || args.size() > most) throw TarvoError(kErrArguments, std::string(st.args));
    return args;
}

int port_number(Interpreter& in, const std::string& text) { return static_cast<int>(integer_argument(in, text, 1, 9)); }

serial::SerialPort& open_port(Interpreter& in, const std::string& text) {
    int n = port_number(in, text);
    auto& port = in.session().part<ComPorts>().ports[static_cast<std::size_t>(n)];
    if (!port || !port->is_open()) throw TarvoError(kErrNotOpen, "COM" + std::to_string(n));
    return *port;
}

// Waits until `count` bytes wait or the time-out passes; what waits, at most `count`.
std::string receive(serial::SerialPort& port, std::size_t count, int timeout_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (port.waiting() < count) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(left, 5)));
    }
    return port.take(count);
}

// An answer of a device: waits up to `timeout_ms` for its first byte, then
// takes bytes until the line has been quiet for `quiet_ms` (at most `most`).
std::string answer(serial::SerialPort& port, std::size_t most, int timeout_ms, int quiet_ms) {
    using clock = std::chrono::steady_clock;
    auto end = clock::now() + std::chrono::milliseconds(timeout_ms);
    while (port.waiting() == 0 && clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::string got;
    auto last = clock::now();
    while (got.size() < most) {
        if (port.waiting() > 0) {
            got += port.take(most - got.size());
            last = clock::now();
        } else if (got.empty() || clock::now() - last >= std::chrono::milliseconds(quiet_ms)) {
            break;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return got;
}

}  // namespace

void register_com_statements() {
    using vocabulary::kBinaryFiles;
    // .comset N,BAUD[,DATA[,PARITY[,STOP]]]: opens COMn (8 data bits, no
    // parity, 1 stop bit unless given); $exstat 1 when open, 0 when it could
    // not be opened (nothing is left open). BAUD 0 closes the port.
    interp::register_executor(kBinaryFiles, 12, [](Interpreter& in, const Statement& st) {
        auto args = arguments(st, 2, 5);
        int n = port_number(in, args[0]);
        serial::LineSettings line;
        line.baud = static_cast<int>(integer_argument(in, args[1], 0, 4000000));
        if (args.size() > 2) line.data_bits = static_cast<int>(integer_argument(in, args[2], 5, 8));
        if (args.size() > 3) line.parity = static_cast<int>(integer_argument(in, args[3], 0, 2));
        if (args.size() > 4) line.stop_bits = static_cast<int>(integer_argument(in, args[4], 1, 2));
        auto& port = in.session().part<ComPorts>().ports[static_cast<std::size_t>(n)];
        if (port) port->close();
        if (line.baud == 0) {
            port.reset();
            in.variables().set_system_number("$exstat", 0);
            return;
        }
        if (!port) port = std::make_unique<serial::SerialPort>();
        bool ok = port->open(serial::device_of_port(n), line);
        if (!ok) port.reset();
        if (ok) in.session().part<ComPorts>().last = n;
        in.variables().set_system_number("$exstat", ok ? 1 : 0);
    });
    // .comrd N,VAR[,COUNT[,MS]]: waits up to MS (1000) for COUNT bytes (255),
    // then VAR gets what came, at most COUNT; $strlen its length, $exstat 0
    // when all COUNT came, 1 after the time-out. COUNT 0 asks for the state:
    // VAR the status word (modem lines CTS 16, DSR 32, RING 64, RLSD 128,
    // output empty 256), $strlen the bytes waiting, $exstat the next byte (0 none).
    interp::register_executor(kBinaryFiles, 13, [](Interpreter& in, const Statement& st) {
        auto args = arguments(st, 2, 4);
        serial::SerialPort& port = open_port(in, args[0]);
        std::string var = variable_argument(args[1]);
        auto count = args.size() > 2 ? static_cast<std::size_t>(integer_argument(in, args[2], 0, kMaxLength)) : 255;
        int ms = args.size() > 3 ? static_cast<int>(integer_argument(in, args[3], 0, kMaxTimeoutMs)) : 1000;
        if (count == 0) {
            in.variables().set_number(var, Number::integer(port.status()));
            in.variables().set_system_number("$strlen", static_cast<std::int64_t>(port.waiting()));
            in.variables().set_system_number("$exstat", port.peek());
            return;
        }
        std::string got = receive(port, count, ms);
        in.variables().set_text(var, got);
        in.variables().set_system_number("$strlen", static_cast<std::int64_t>(got.size()));
        in.variables().set_system_number("$exstat", got.size() == count ? 0 : 1);
    });
    // .comwr N,TEXT: sends the text (1 s time-out); $strlen the bytes sent,
    // $exstat 0 when all went, else 1.
    interp::register_executor(kBinaryFiles, 14, [](Interpreter& in, const Statement& st) {
        auto args = arguments(st, 2, 2);
        serial::SerialPort& port = open_port(in, args[0]);
        std::string text = text_argument(in, args[1]);
        std::size_t sent = port.write(text);
        in.variables().set_system_number("$strlen", static_cast<std::int64_t>(sent));
        in.variables().set_system_number("$exstat", sent == text.size() ? 0 : 1);
    });
    // .bfilecom N,LENGTH: sends LENGTH bytes of the binary file from its
    // position (fewer at its end); the position moves past what was sent.
    interp::register_executor(kBinaryFiles, 16, [](Interpreter& in, const Statement& st) {
        auto args = arguments(st, 2, 2);
        serial::SerialPort& port = open_port(in, args[0]);
        BinaryFile* f = session_binary_file(in.session());
        if (!f) throw TarvoError(kErrNotOpen, "binary file");
        auto length = static_cast<std::size_t>(integer_argument(in, args[1], 1, kMaxLength));
        std::string bytes = f->read_at(f->position, length);
        std::size_t sent = port.write(bytes);
        f->position += sent;
        in.variables().set_system_number("$strlen", static_cast<std::int64_t>(sent));
        in.variables().set_system_number("$exstat", sent == bytes.size() ? 0 : 1);
    });
    // .bcomfile N[,COUNT[,MS]]: as .comrd, but what came is written into the
    // binary file at its position; without COUNT the bytes waiting now.
    interp::register_executor(kBinaryFiles, 17, [](Interpreter& in, const Statement& st) {
        auto args = arguments(st, 1, 3);
        serial::SerialPort& port = open_port(in, args[0]);
        BinaryFile* f = session_binary_file(in.session());
        if (!f || !f->writable()) throw TarvoError(kErrNotOpen, "binary file");
        std::size_t count = args.size() > 1 ? static_cast<std::size_t>(integer_argument(in, args[1], 1, kMaxLength))
                                            : std::min<std::size_t>(port.waiting(), kMaxLength);
        int ms = args.size() > 2 ? static_cast<int>(integer_argument(in, args[2], 0, kMaxTimeoutMs)) : 1000;
        std::string got = args.size() > 1 ? receive(port, count, ms) : port.take(count);
        if (!f->write_at(f->position, got)) throw TarvoError(kErrFile, f->path());
        f->position += got.size();
        in.variables().set_system_number("$strlen", static_cast<std::int64_t>(got.size()));
        in.variables().set_system_number("$exstat", got.size() == count ? 0 : 1);
    });
    // .fisk N,TEXT,VAR[,MS]: one exchange with a device on the port (a fiscal
    // printer, a scale, a terminal): the received bytes still waiting are
    // dropped, TEXT is sent, and VAR gets the answer: everything that comes
    // from its first byte (waited for up to MS, 1000) until the line is quiet
    // for 100 ms. $strlen the answer's length; $exstat 0 answered, 1 no
    // answer, 2 the request did not all go.
    interp::register_executor(kBinaryFiles, 22, [](Interpreter& in, const Statement& st) {
        auto args = arguments(st, 3, 4);
        serial::SerialPort& port = open_port(in, args[0]);
        std::string text = text_argument(in, args[1]);
        std::string var = variable_argument(args[2]);
        int ms = args.size() > 3 ? static_cast<int>(integer_argument(in, args[3], 0, kMaxTimeoutMs)) : 1000;
        port.take(port.waiting());
        std::size_t sent = port.write(text);
        std::string got = sent == text.size() ? answer(port, kMaxLength, ms, 100) : std::string();
        in.variables().set_text(var, got);
        in.variables().set_system_number("$strlen", static_cast<std::int64_t>(got.size()));
        in.variables().set_system_number("$exstat", sent != text.size() ? 2 : got.empty() ? 1 : 0);
    });
    // $com: the state of the port opened last: `$com` its name ("COMn", empty
    // when none is open), $filerr the next received byte (0 none), $stav the
    // reader's busy flag, $strlen the bytes waiting, $exstat the status word.
    interp::register_executor(vocabulary::kSystemVariables, 12, [](Interpreter& in, const Statement&) {
        auto& ports = in.session().part<ComPorts>();
        auto& port = ports.ports[static_cast<std::size_t>(ports.last)];
        bool open = ports.last > 0 && port && port->is_open();
        auto& vars = in.variables();
        vars.set_system_text("$com", open ? "COM" + std::to_string(ports.last) : std::string());
        vars.set_system_number("$filerr", open ? port->peek() : 0);
        vars.set_system_number("$stav", open && port->reader_busy() ? 1 : 0);
        vars.set_system_number("$strlen", open ? static_cast<std::int64_t>(port->waiting()) : 0);
        vars.set_system_number("$exstat", open ? port->status() : 0);
    });
}

}  // namespace tarvo::binfiles
