#pragma once
// What the graphics statements keep between statements of one session: the
// origin, the transform, the picture slots and the drawing settings.
#include <array>
#include <cstddef>
#include <memory>

#include "graphics/pictures/picture.h"

namespace tarvo {
class Session;
}

namespace tarvo::graphics {

inline constexpr int kSlotCount = 40;
// All slots together hold at most this many bytes of pictures.
inline constexpr std::size_t kMostSlotBytes = std::size_t(256) << 20;

// Error numbers of the group.
inline constexpr int kErrNotGraphicMode = 204, kErrSlotNumber = 210, kErrSlotEmpty = 211, kErrNoMemory = 212,
                     kErrArguments = 213, kErrCannotOpen = 44, kErrCannotCreatePicture = 47,
                     kErrCannotCreateSlotFile = 48;

struct Transform {
    bool on = false;
    int x = 0, y = 0;  // canvas point where the drawing's (0, 0) lands
    int xnum = 1, xden = 1, ynum = 1, yden = 1;
    int angle1 = 0, angle2 = 0;  // degrees
};

struct GraphicsState {
    int origin_x = 0, origin_y = 0;
    Transform transform;
    int gray[2] = {0, 0};
    bool enabled = false;  // `.enable graphics` on a screen in a text mode
    int transparent = -1;  // palette index left out when pictures are drawn; -1 none
    std::array<std::shared_ptr<Picture>, kSlotCount> slots;

    std::size_t slot_bytes() const {
        std::size_t n = 0;
        for (const auto& s : slots)
            if (s) n += s->bytes();
        return n;
    }
};

GraphicsState& graphics_state(Session& session);

}  // namespace tarvo::graphics
