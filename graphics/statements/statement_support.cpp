/*
 * Gives graphics statements their shared pieces: the per-session GraphicsState, the screen only
 * while it has a canvas, the numbered picture slots under one total byte limit, and picture files
 * read and written by name through the path mapper. Each failure throws a TarvoError that carries
 * the slot number or file name involved.
 */
#include "graphics/statements/statement_support.h"

#include <fstream>
#include <iterator>

#include "graphics/pictures/picture_files.h"
#include "host/messages/tarvo_error.h"
#include "host/runtime/session.h"
#include "host/screen/text_screen.h"
#include "platform/files/atomic_file.h"
#include "platform/files/path_mapper.h"

namespace tarvo::graphics {

GraphicsState& graphics_state(Session& session) { return session.part<GraphicsState>(); }

GraphicsState& state_of(interp::Interpreter& in) { return graphics_state(in.session()); }

TextScreen& graphic_screen(interp::Interpreter& in) {
    TextScreen* screen = in.session().screen;
    // A screen without a canvas is refused even when graphics are enabled; the enabled flag only
    // stands in for a graphic mode.
    if (!screen || !screen->canvas() || !(screen->graphic_mode() || state_of(in).enabled))
        throw TarvoError(kErrNotGraphicMode);
    return *screen;
}

std::shared_ptr<Picture>& slot(GraphicsState& state, int number) {
    // Slot numbers are 1-based: number 1 is slots[0] and number kSlotCount is the last element, so
    // 0 and negatives throw.
    if (number < 1 || number > kSlotCount) throw TarvoError(kErrSlotNumber, std::to_string(number));
    return state.slots[std::size_t(number - 1)];
}

Picture& slot_picture(GraphicsState& state, int number) {
    auto& s = slot(state, number);
    if (!s) throw TarvoError(kErrSlotEmpty, std::to_string(number));
    return *s;
}

void store(GraphicsState& state, int number, Picture picture) {
    auto& s = slot(state, number);
    // The picture being replaced is left out of the sum. For example, if the slots hold 900 bytes
    // and slot 3 holds 300 of them, others is 600, and a new 400-byte picture fits when the limit
    // is at least 1,000.
    std::size_t others = state.slot_bytes() - (s ? s->bytes() : 0);
    if (others + picture.bytes() > kMostSlotBytes) throw TarvoError(kErrNoMemory, std::to_string(number));
    // The slot changes only after the check passes, so a refused store keeps the old picture.
    s = std::make_shared<Picture>(std::move(picture));
}

Picture read_picture(const std::string& name) {
    std::string path = files::path_mapper().to_linux(name);
    std::ifstream f(path, std::ios::binary);
    if (!f) throw TarvoError(kErrCannotOpen, name);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    Picture p;
    std::string error;
    if (!decode_picture(bytes, p, error)) {
        // Decoder messages about a size that is not allowed or too large become the memory error;
        // any other decode failure is reported as a file that cannot be opened, with the decoder's
        // text appended.
        if (error.find("not allowed") != std::string::npos || error.find("too large") != std::string::npos)
            throw TarvoError(kErrNoMemory, name + ": " + error);
        throw TarvoError(kErrCannotOpen, name + ": " + error);
    }
    return p;
}

void write_file(const std::string& name, const std::vector<std::uint8_t>& bytes, int error) {
    std::string path = files::path_mapper().to_linux(name);
    std::string why;
    // Empty content is refused before anything is written. The reason text filled in by the atomic
    // replace is not passed on in the thrown error.
    if (bytes.empty() ||
        !files::replace_file_atomically(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), &why))
        throw TarvoError(error, name);
}

Picture canvas_area(TextScreen& screen, int x, int y, int width, int height) {
    auto canvas = screen.canvas();
    // The picture takes its width and height from the clipped rectangle {left, top, right,
    // bottom}, so it can be smaller than the requested area.
    PixelRect r = canvas->clip({x, y, x + width, y + height});
    Picture p;
    if (r.empty() || !picture_size_allowed(r.right - r.left, r.bottom - r.top)) throw TarvoError(kErrArguments, "empty area");
    p.width = r.right - r.left, p.height = r.bottom - r.top;
    // The multiplication is done in size_t so that a large width times height does not overflow
    // int.
    p.pixels.resize(std::size_t(p.width) * std::size_t(p.height));
    for (int j = 0; j < p.height; ++j)
        for (int i = 0; i < p.width; ++i) p.at(i, j) = canvas->rgb_at(r.left + i, r.top + j);
    return p;
}

}  // namespace tarvo::graphics
