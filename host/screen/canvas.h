#pragma once
// The pixel canvas of the TextScreen: a bottom-up device-independent bitmap
// (40-byte information header, palette, pixels) in 4, 8 or 24 bits per pixel.
// The runtime always draws with palette indices; a 24-bit canvas stores the
// colour of the index (or a colour of the extended list).
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "host/port/host_port.h"

namespace tarvo {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// The built-in palette: 16 colours, or those plus the grey ramp, the
// further combinations and the colour cube for 256 entries.
std::vector<Rgb> default_palette(int entries);

// What a pixel is painted with: a palette index, and for 24-bit canvases the
// colour itself (which may lie outside the palette).
struct Ink {
    uint8_t index = 0;
    Rgb rgb;
};

// Memory handed out already zero and not written when its elements are made:
// the pixels of a canvas nobody draws on are never touched.
template <class T>
struct ZeroedAllocator {
    using value_type = T;
    ZeroedAllocator() = default;
    template <class U>
    ZeroedAllocator(const ZeroedAllocator<U>&) {}
    T* allocate(std::size_t n) {
        if (void* p = std::calloc(n, sizeof(T))) return static_cast<T*>(p);
        throw std::bad_alloc();
    }
    void deallocate(T* p, std::size_t) { std::free(p); }
    template <class U>
    void construct(U*) noexcept {}  // zero already
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <class U>
    bool operator==(const ZeroedAllocator<U>&) const { return true; }
};

class Canvas {
public:
    // `width` is rounded up to a multiple of 8; all pixels start at index 0.
    Canvas(int width, int height, int bits_per_pixel, std::vector<Rgb> palette);

    int width() const { return width_; }
    int height() const { return height_; }
    int bits_per_pixel() const { return bpp_; }
    int stride() const { return stride_; }
    const std::vector<Rgb>& palette() const { return palette_; }
    void set_palette_entry(int index, Rgb colour);

    Ink ink(int index) const;       // a palette colour
    Ink ink(Rgb colour) const;      // any colour: the nearest palette index on 4- and 8-bit canvases
    int nearest_index(Rgb colour) const;

    // The whole bitmap: information header, palette (blue, green, red, 0), pixels.
    const uint8_t* dib() const { return data_.data(); }
    size_t dib_size() const { return data_.size(); }
    // The pixels alone, bottom scan line first.
    const uint8_t* bits() const { return pixels_; }
    // First byte of scan line y counted from the top.
    uint8_t* row(int y) {
        blank_ = false;
        return pixels_ + ptrdiff_t(height_ - 1 - y) * stride_;
    }
    const uint8_t* row(int y) const { return pixels_ + ptrdiff_t(height_ - 1 - y) * stride_; }

    // Fills the intersection of `r` with the canvas.
    void fill(PixelRect r, const Ink& ink);
    void set_pixel(int x, int y, const Ink& ink);
    // Palette index of a pixel (4/8 bit) or the index the pixel was drawn with
    // when it is a palette colour (24 bit; else the nearest one).
    int index_at(int x, int y) const;
    Rgb rgb_at(int x, int y) const;

    // Copies pixels in and out (for saving the area under a window).
    std::vector<uint8_t> save(PixelRect r) const;
    void restore(PixelRect r, const std::vector<uint8_t>& saved);
    PixelRect clip(PixelRect r) const;

private:
    void write_header();
    int width_, height_, bpp_, stride_;
    std::vector<Rgb> palette_;
    std::vector<uint8_t, ZeroedAllocator<uint8_t>> data_;
    uint8_t* pixels_ = nullptr;
    bool blank_ = true;  // every pixel byte still 0 as made: painting 0 changes nothing
};

// The canvas as the window sees it: the RuntimeThread draws into the current
// canvas; the window thread takes a reference to paint and replaces the
// canvas only while the RuntimeThread is paused. Only the swap is locked.
class CanvasSlot {
public:
    std::shared_ptr<Canvas> get() const {
        std::lock_guard lock(mutex_);
        return canvas_;
    }
    // Installs `next` and returns the previous canvas.
    std::shared_ptr<Canvas> swap(std::shared_ptr<Canvas> next) {
        std::lock_guard lock(mutex_);
        canvas_.swap(next);
        return next;
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<Canvas> canvas_;
};

}  // namespace tarvo
