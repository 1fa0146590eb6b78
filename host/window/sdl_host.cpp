/*
 * Shows the runtime's text-screen canvas in an SDL window and turns SDL input into keys, mouse
 * events and close requests for the runtime. Around the canvas it draws a toolbar or a
 * runtime-built menu bar, scroll bars, tooltips, message boxes and popup menus. Two threads share
 * it: the main thread creates the windows and runs run()'s event loop, while the RuntimeThread
 * calls present, set_caret, set_title and the other setters. Those setters write a mutex-guarded
 * staging image or atomics and post a single wake event. Work that needs the window goes through
 * run_on_main: the caller blocks on a future while run_tasks executes the queued task when the
 * wake event reaches the main thread. open() must succeed before run(); modal boxes and popup
 * menus run nested event loops on the main thread, and the end of run() marks the windows as going
 * under wake_mutex before destroying them.
 */
#include "host/window/sdl_host.h"

#include "platform/codepages/code_page.h"
#include "host/port/canvas_tips.h"
#include "host/fonts/truetype_glyphs.h"
#include "host/keyboard/print_screen.h"
#include "host/keyboard/pause_request.h"
#include "host/keyboard/touch_gesture.h"
#include "host/port/end_of_run.h"
#include "host/screen/canvas.h"
#include "host/screen/text_screen.h"
#include "host/keyboard/key_translation.h"
#include "host/window/canvas_placement.h"
#include "host/window/close_rules.h"
#include "host/window/drawn_message_box.h"
#include "host/window/menu_bar_keys.h"
#include "host/window/menu_bar_view.h"
#include "host/window/popup_menu_view.h"
#include "host/port/popup_choice.h"
#include "host/window/scroll_state.h"
#include "host/window/system_palette.h"
#include "host/window/toolbar.h"
#include "host/window/toolbar_pictures.h"
#include "host/window/window_texts.h"
#include "host/window/x11_clipboard_offer.h"
#include "host/window/x11_hot_key.h"
#include "host/window/x11_window_manager.h"
#include "host/window/x11_tray_icon.h"
#include "host/sound/sound_player.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdlib>
#include <condition_variable>
#include <deque>
#include <map>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace tarvo::window {
namespace {

// Height of the strip above the canvas when the runtime's menu bar is shown; the toolbar's own
// height comes from toolbar_height() and depends on the large-toolbar option.
constexpr int kToolbarHeight = 24;
// Longest wait of the main loop and of the modal loops: at least every 100 ms the input queue is
// woken, auxiliary windows are refreshed and the picture is drawn again.
constexpr Uint32 kHeartbeatMs = 100;
// A hover must rest this long, counted from hover_since, before the heartbeat shows its tooltip,
// so a tip appears between 1000 and about 1100 ms after the pointer stops.
constexpr Uint32 kTooltipDelayMs = 1000;

// Snapshot of SDL's modifier state for the key feeder; only the left Alt sets alt, so a right Alt
// press is not reported as Alt.
keyboard::Modifiers current_modifiers() {
    SDL_Keymod m = SDL_GetModState();
    keyboard::Modifiers mods;
    mods.shift = m & KMOD_SHIFT;
    mods.ctrl = m & KMOD_CTRL;
    mods.alt = m & KMOD_LALT;
    mods.caps_lock = m & KMOD_CAPS;
    mods.num_lock = m & KMOD_NUM;
    return mods;
}

// Bounding box of two pixel rectangles, with an empty one ignored: {0,0,10,10} and {20,5,30,8}
// give {0,0,30,10}. present accumulates dirty areas with it between two uploads.
PixelRect unite(PixelRect a, PixelRect b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// Half-open test: right and bottom edges are outside, so {10,10,5,5} holds x and y from 10 to 14.
bool inside(const SDL_Rect& r, int x, int y) { return x >= r.x && y >= r.y && x < r.x + r.w && y < r.y + r.h; }

}  // namespace

// Window state of the host. Fields the RuntimeThread also touches are atomics or sit behind a
// mutex of their own (stage, title, tasks, flags, rect, mouse, wake); work that needs SDL reaches
// the main thread through the tasks queue.
struct SdlHost::Impl {
    // Tones and WAV files through SDL audio, opened on first use on the main thread.
    SoundPlayer sound;
    // Keeps a reference to the owning host for its options_, input_ and feeder_; the host owns
    // this object through impl_, so the reference outlives it.
    explicit Impl(SdlHost& h) : host(h) {}
    SdlHost& host;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    // The canvas texture; upload recreates it whenever the staging image changes size.
    SDL_Texture* texture = nullptr;
    // Size of the current canvas texture; placement() and the caret position are computed from it.
    int texture_w = 0, texture_h = 0;
    // User event type registered in open(); zero before then, and every RuntimeThread setter
    // checks it so no wake is pushed before SDL video exists.
    Uint32 event_type = 0;
    // Set by open() and run(); run_on_main calls its function directly on this thread, or anywhere
    // while the id is still the default.
    std::thread::id main_thread;
    // The attached screen; present and the print-screen code read its canvas.
    TextScreen* screen = nullptr;

    // Staging image of the canvas (0xAARRGGBB), written by present().
    std::mutex stage_mutex;
    // w*h ARGB pixels, row after row; present fills it on the RuntimeThread and upload copies its
    // dirty part into the texture on the main thread.
    std::vector<Uint32> stage;
    // Zero until the first present, and upload does nothing while either is zero.
    int stage_w = 0, stage_h = 0;
    // Union of the areas changed since the last upload; upload empties it after copying.
    PixelRect dirty;
    // At most one wake event waits in SDL's queue: post_wake sets this and the main thread clears
    // it when it takes the event, so many present calls between two loop turns push one event.
    std::atomic<bool> wake_posted{false};
    // SDL wakes the waiting event loop by an X event sent to one of the
    // program's windows. A window is destroyed only under this mutex, and no
    // wake is sent once the windows go, so that none is sent to a window that
    // is gone: the server's BadWindow would reach Xlib's default handler
    // (SDL puts it back before it closes the display) and end the process
    // with exit code 1.
    std::mutex wake_mutex;
    // Set under wake_mutex by the end of run() and by the destructor before any window is
    // destroyed; post_wake reads it under the same mutex.
    bool windows_going = false;

    // Written by the RuntimeThread, read while drawing: row or column -1 hides the caret, as does
    // shape ' '; cell_w and cell_h are the screen's cell in canvas pixels.
    std::atomic<int> caret_row{-1}, caret_column{-1}, caret_shape{' '}, cell_w{8}, cell_h{16};
    std::mutex title_mutex;
    // set_title stores the new title here; run_tasks applies it to the window on the main thread
    // and clears title_changed.
    std::string title;
    bool title_changed = false;

    std::mutex task_mutex;
    // run_on_main's queue; run_tasks drains it on the wake event, and the end of run() clears it.
    std::deque<std::function<void()>> tasks;
    // True once run()'s loop has ended; run_on_main then neither queues nor keeps waiting.
    std::atomic<bool> loop_done{false};
    // Set by run_ended; run()'s loop ends when it turns true.
    std::atomic<bool> run_over{false};
    // Set by window_close when the close rules want a question; serve_close_request takes it with
    // exchange(false) and asks on the RuntimeThread.
    std::atomic<bool> close_asked{false};

    ScrollState scroll;
    CloseRules close;
    std::mutex flags_mutex;
    // Command enable flags written by set_command_enabled on the RuntimeThread and read under
    // flags_mutex while drawing and in toolbar_click.
    CommandFlags flags;
    // Chooses the editor toolbar instead of the main one in layout().
    std::atomic<bool> in_editor{false};
    std::vector<int> procedure_toolbar;  // .btb: the buttons of the main toolbar; empty: the built-in ones
    // Maximised by the host itself where no window manager does it: the
    // display's usable area filled, the place before kept for the way back.
    bool filled = false;
    // Place and size before the host filled the display itself; show_window(normal) puts them
    // back.
    SDL_Rect before_fill{};
    // Bitmap font for every label the host draws; null when opening failed, and then text() draws
    // nothing while layouts use fixed cell sizes.
    std::unique_ptr<TrueTypeGlyphs> ui_font;

    struct Slot {
        // Index into toolbar_buttons(); slots with index 0 are skipped in drawing, hit tests and
        // hovering.
        int index;
        SDL_Rect rect;
    };
    std::vector<Slot> slots;
    // Height of the strip above the canvas, 0 when options_.menu_bar is off; every canvas y in the
    // window is shifted down by it.
    int toolbar_h = 0;
    int hover_slot = -1;
    // Ticks of the last hover change or tooltip hide; heartbeat measures the tooltip delay from
    // it.
    Uint32 hover_since = 0;
    bool tooltip_shown = false;
    // The popup opened by a toolbar button whose command is negative.
    bool popup_open = false;
    // Item id under the pointer in that popup, -1 for none.
    int popup_hover = -1;
    SDL_Rect popup_rect{};
    // drag_bar is 0 for the horizontal bar, 1 for the vertical, -1 when no thumb is dragged;
    // drag_offset is where on the thumb the pointer grabbed it.
    int drag_bar = -1, drag_offset = 0;
    // Set on focus gain and cleared by each heartbeat, so focus changes within one heartbeat
    // repaint once.
    bool focus_guard = false;
    keyboard::TouchGesture touch;
    // Ticks of the first close_now, 0 before; run() ends 5 seconds after it, and box_window_close
    // reads it to know the close went through.
    Uint32 close_now_at = 0;

    mutable std::mutex rect_mutex;
    // Last window rectangle in the normal state; window_rect() returns it on any thread under
    // rect_mutex.
    std::optional<WindowRect> last_rect;
    // The main loop draws the window once per turn while this is set.
    bool need_render = true;

    // A menu bar that the runtime built, in place of the toolbar.
    std::vector<HostMenuItem> menu_items;
    bool menu_shown = false;
    // item indexes menu_items; menu_slots are the bar's titles, drop_slots the entries of the list
    // that is open.
    struct MenuSlot {
        int item;
        SDL_Rect rect;
    };
    std::vector<MenuSlot> menu_slots, drop_slots;
    // The title whose drop-down list is open, -1 when none is.
    int open_top = -1;
    // Menu item under the pointer or selected by keyboard, highlighted in the open list.
    int hover_item = -1;
    // Canvas places with a tip (a grid's headings), the one under the pointer and where it rests.
    std::vector<CanvasTip> canvas_tips;
    // Index into canvas_tips, -1 for none; hover_at is the pointer position where the tip will be
    // placed.
    int hover_tip = -1;
    SDL_Point hover_at{};
    MenuBarKeys bar_keys;
    bool alt_alone = false;    // Alt is down and no other key came since
    bool swallow_text = false; // the key the bar took may still bring its text

    std::atomic<bool> download_on{false};
    // Runtime key code registered as hot key, 0 for none; a key-down translating to it pushes
    // kHotKeyCode instead of the key.
    std::atomic<int> hot_key{0};
    X11HotKey global_hot_key;
    X11TrayIcon tray;
    X11ClipboardOffer clipboard_offer;  // text with its RTF form
    // Title saved when the window went to the task bar because no tray icon could be shown;
    // leave_tray restores it.
    std::string title_before_tray;

    // "Aktivovat okno?" for a double click on the icon; the hidden window cannot be its parent.
    bool ask_to_activate() {
        // Button ids 1 and 2; Return picks 1, Escape 2.
        const SDL_MessageBoxButtonData buttons[] = {
            {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "OK"},
            {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 2, "Storno"},
        };
        SDL_MessageBoxData box{};
        box.flags = SDL_MESSAGEBOX_INFORMATION;
        box.title = "Aktivace okna";
        box.message = "Aktivovat okno?";
        box.numbuttons = 2;
        box.buttons = buttons;
        int id = 0;
        // Where no box can be shown the double click itself is the answer: the user wants the window.
        if (SDL_ShowMessageBox(&box, &id) != 0) return true;
        // Storno, or any other id SDL reports when the box is dismissed without a button, means
        // no.
        return id == 1;
    }

    // Back from the notification area: the icon goes, the window comes maximized.
    void leave_tray() {
        // Only a window that hide_to_tray put away comes back.
        if (!window || !in_tray) return;
        in_tray = false;
        // The two branches undo the two paths of hide_to_tray: a shown icon means the window was
        // hidden, otherwise it was minimized under the tooltip's title.
        if (tray.shown()) {
            tray.remove();
            SDL_ShowWindow(window);
        } else {
            SDL_SetWindowTitle(window, title_before_tray.c_str());
            SDL_RestoreWindow(window);
        }
        // Maximized after the restore, so the window comes back filling its display.
        SDL_MaximizeWindow(window);
        SDL_RaiseWindow(window);
        need_render = true;
    }
    // Set by hide_to_tray on both of its paths, so a second hide does nothing and leave_tray knows
    // there is something to undo.
    bool in_tray = false;
    std::mutex mouse_mutex;
    // Latest press or release reaching the canvas, with a sequence number; last_mouse_event copies
    // it under mouse_mutex.
    MouseEvent last_mouse;
    // 8-bit displays paint through the logical palette.
    bool eight_bit = false;
    SystemPalette system_palette;
    // The canvas size the window was last fitted to.
    int fitted_w = 0, fitted_h = 0;
    // A procedure placed the window (.gopos): a canvas arriving later does not
    // size it again, until the screen itself changes size.
    bool placed = false;

    struct Aux {
        // Handle returned by open_aux_window, starting at 1 and never reused.
        int number;
        SDL_Window* window;
        SDL_Renderer* renderer;
        SDL_Texture* texture;
        std::shared_ptr<const Canvas> canvas;
        std::vector<std::uint8_t> shown;  // the pixels last shown
    };
    // Numbers come from next_aux, so 0 never names a window and open_aux_window returns 0 for none
    // opened.
    std::vector<Aux> aux;
    int next_aux = 1;

    // Can be called from any thread. The exchange lets only the first caller push, without taking
    // the lock; once windows_going is set the flag stays true, so no later call pushes either.
    void post_wake() {
        if (wake_posted.exchange(true)) return;
        std::lock_guard lock(wake_mutex);
        if (windows_going) return;
        SDL_Event e{};
        e.type = event_type;
        SDL_PushEvent(&e);
    }

    // ---- toolbar pictures ------------------------------------------------------
    // Each picture as it looks enabled and disabled; made for the renderer
    // (and gone with it).
    struct ButtonPicture {
        // Both textures belong to the renderer and must be destroyed before it, as free_pictures
        // does in run() and the destructor.
        SDL_Texture* normal = nullptr;
        SDL_Texture* disabled = nullptr;
        int width = 0, height = 0;
    };
    // Keyed by picture name; pictures_large tells which size is loaded, and layout() reloads when
    // it differs from the option or pictures_loaded was cleared.
    std::map<std::string, ButtonPicture> pictures;
    bool pictures_loaded = false, pictures_large = false;

    SDL_Texture* texture_of(const Picture& p) {
        // A static ARGB texture with alpha blending, so transparent pixels show the button face;
        // nullptr on failure, and render then draws the button's name.
        SDL_Texture* t = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, p.width, p.height);
        if (!t) return nullptr;
        SDL_UpdateTexture(t, nullptr, p.argb.data(), p.width * int(sizeof(std::uint32_t)));
        SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
        return t;
    }

    void free_pictures() {
        // Empties the set and clears pictures_loaded, so the next layout() loads again.
        for (auto& [name, p] : pictures) {
            if (p.normal) SDL_DestroyTexture(p.normal);
            if (p.disabled) SDL_DestroyTexture(p.disabled);
        }
        pictures.clear();
        pictures_loaded = false;
    }

    void load_pictures(bool large) {
        // Pictures can only be made for an existing renderer; without it nothing is freed or
        // loaded.
        if (!renderer) return;
        free_pictures();
        // The alternative set where it has a picture, else the usual one.
        std::vector<std::string> folders;
        for (const std::string& folder : toolbar_picture_folders()) {
            // With the alternative option each folder is tried as its alt/ subfolder and as
            // itself, so two folders A/ and B/ give A/alt/, A/, B/alt/, B/.
            if (host.options_.alternative_toolbar) folders.push_back(folder + "alt/");
            folders.push_back(folder);
        }
        for (auto& [name, picture] : load_toolbar_pictures(folders, large))
            pictures[name] = {texture_of(picture), texture_of(disabled_look(picture)), picture.width, picture.height};
        pictures_loaded = true;
        pictures_large = large;
    }

    // ---- geometry ------------------------------------------------------------
    void layout() {
        // Recomputes the strip height, the button or menu-title rectangles and the scroll view
        // from the current window size; every size, option, menu or canvas change calls it before
        // drawing.
        int w = 0, h = 0;
        SDL_GetWindowSize(window, &w, &h);
        const bool large = host.options_.large_toolbar;
        // Menu bar option off: 0; a runtime menu bar: 24; otherwise the toolbar height for the
        // current size.
        toolbar_h = !host.options_.menu_bar ? 0 : menu_shown ? kToolbarHeight : toolbar_height(large);
        if (host.options_.menu_bar && !menu_shown && (!pictures_loaded || pictures_large != large)) load_pictures(large);
        slots.clear();
        menu_slots.clear();
        if (host.options_.menu_bar && menu_shown) {
            // Titles run from x=2 with a 2-pixel gap; each is its character count times the glyph
            // width plus 12, so with 7-pixel glyphs a 6-character title takes 54 pixels.
            int x = 2, gw = ui_font ? ui_font->cell_width() : 7;
            for (int i : menu_bar_tops(menu_items)) {
                // from_utf8 gives one code-page byte per character, so the byte count is the
                // number of glyphs drawn.
                int width = int(from_utf8(menu_items[std::size_t(i)].text).size()) * gw + 12;
                menu_slots.push_back({i, {x, 2, width, toolbar_h - 4}});
                x += width + 2;
            }
        } else if (host.options_.menu_bar) {
            auto kind = in_editor ? ToolbarKind::editor : ToolbarKind::main;
            // A procedure's button list replaces only the main toolbar; the editor toolbar stays
            // built-in.
            std::vector<int> layout = kind == ToolbarKind::main && !procedure_toolbar.empty()
                                          ? procedure_toolbar
                                          : toolbar_layout(kind, host.options_.graphic_mode, host.options_.large_toolbar);
            for (const ToolbarSlot& t : toolbar_slots(layout, large))
                slots.push_back({t.index, {t.x, 1, t.width, toolbar_h - 2}});
        }
        int cw, ch;
        {
            std::lock_guard lock(stage_mutex);
            cw = stage_w, ch = stage_h;
        }
        // The view is the window below the strip, never negative in height; ScrollState decides
        // from canvas and view size whether bars are needed.
        scroll.resize(cw, ch, w, std::max(h - toolbar_h, 0));
        need_render = true;
    }

    void remember_rect() {
        // Only a normal-state window is recorded, so window_rect() gives the place to come back to
        // rather than a maximized or filled one.
        if (!window || filled || (SDL_GetWindowFlags(window) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_MAXIMIZED))) return;
        int x, y, w, h;
        SDL_GetWindowPosition(window, &x, &y);
        SDL_GetWindowSize(window, &w, &h);
        std::lock_guard lock(rect_mutex);
        // WindowRect keeps right and bottom exclusive: a window at 100,50 of 640x428 gives
        // {100,50,740,478}.
        last_rect = WindowRect{x, y, x + w, y + h};
    }

    // ---- drawing ---------------------------------------------------------------
    void fill(SDL_Rect r, Uint8 red, Uint8 green, Uint8 blue) {
        // Opaque fill in the renderer's window coordinates.
        SDL_SetRenderDrawColor(renderer, red, green, blue, 255);
        SDL_RenderFillRect(renderer, &r);
    }

    void text(int x, int y, std::string_view utf8, Uint8 r = 0, Uint8 g = 0, Uint8 b = 0) {
        // Text is turned into code-page bytes, every set pixel of every glyph is collected and all
        // are drawn with one call; '&' is skipped and takes no width.
        if (!ui_font) return;
        std::string bytes = from_utf8(utf8);
        SDL_SetRenderDrawColor(renderer, r, g, b, 255);
        std::vector<SDL_Point> points;
        int gw = ui_font->cell_width(), gh = ui_font->cell_height();
        for (unsigned char c : bytes) {
            if (c == '&') continue;
            const uint8_t* glyph = ui_font->glyph(c);
            for (int yy = 0; yy < gh; ++yy)
                for (int xx = 0; xx < gw; ++xx)
                    if (glyph[yy * gw + xx]) points.push_back({x + xx, y + yy});
            x += gw;
        }
        if (!points.empty()) SDL_RenderDrawPoints(renderer, points.data(), int(points.size()));
    }

    void raised(SDL_Rect r, bool pressed = false) {
        // Grey face with a white top-left and grey bottom-right edge; pressed swaps the two edge
        // colours so the control looks sunk.
        fill(r, 192, 192, 192);
        SDL_SetRenderDrawColor(renderer, pressed ? 128 : 255, pressed ? 128 : 255, pressed ? 128 : 255, 255);
        SDL_RenderDrawLine(renderer, r.x, r.y, r.x + r.w - 1, r.y);
        SDL_RenderDrawLine(renderer, r.x, r.y, r.x, r.y + r.h - 1);
        SDL_SetRenderDrawColor(renderer, pressed ? 255 : 128, pressed ? 255 : 128, pressed ? 255 : 128, 255);
        SDL_RenderDrawLine(renderer, r.x, r.y + r.h - 1, r.x + r.w - 1, r.y + r.h - 1);
        SDL_RenderDrawLine(renderer, r.x + r.w - 1, r.y, r.x + r.w - 1, r.y + r.h - 1);
    }

    void upload() {
        // new_size leaves the locked block because layout() locks stage_mutex itself and
        // std::mutex is not recursive.
        bool new_size = false;
        {
            std::lock_guard lock(stage_mutex);
            // Nothing to upload before the first present.
            if (stage_w == 0 || stage_h == 0) return;
            if (!texture || texture_w != stage_w || texture_h != stage_h) {
                if (texture) SDL_DestroyTexture(texture);
                texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, stage_w, stage_h);
                // A texture recreated at the same size, after an earlier creation failed, needs no
                // new layout.
                new_size = texture_w != stage_w || texture_h != stage_h;
                texture_w = stage_w, texture_h = stage_h;
                // A new texture gets the whole stage; if creation failed, dirty stays full and the
                // next upload tries again.
                dirty = {0, 0, stage_w, stage_h};
            }
            if (!dirty.empty() && texture) {
                SDL_Rect r{dirty.left, dirty.top, dirty.right - dirty.left, dirty.bottom - dirty.top};
                // The source starts at the dirty corner and keeps the stage's row pitch: dirty
                // {10,20,30,25} copies 20x5 pixels starting at 20*stage_w+10.
                SDL_UpdateTexture(texture, &r, stage.data() + std::size_t(dirty.top) * stage_w + dirty.left,
                                  int(stage_w * sizeof(Uint32)));
                dirty = {};
                need_render = true;
            }
        }
        // A canvas of another size: the scroll bars and offsets follow it at once.
        if (new_size) layout();
    }

    // The canvas in the area below the toolbar: one rule at every size.
    CanvasPlacement placement() const {
        // texture_w and texture_h are the canvas the window actually shows, which can lag the
        // stage until the next upload.
        return place_canvas(texture_w, texture_h, scroll.view_width(), scroll.view_height());
    }

    void render() {
        // Drawing order sets what lies on top: strip, canvas, caret, scroll bars, download
        // indicator, toolbar popup, drop-down, tooltip, popup menu, and a message box last.
        int w, h;
        SDL_GetWindowSize(window, &w, &h);
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        // Toolbar.
        if (toolbar_h) fill({0, 0, w, toolbar_h}, 192, 192, 192);
        for (const MenuSlot& m : menu_slots) {
            // A title is drawn pressed while its list is open or while the keyboard has it
            // selected.
            raised(m.rect, m.item == open_top || m.item == bar_keys.state().title);
            text(m.rect.x + 6, m.rect.y + (m.rect.h - (ui_font ? ui_font->cell_height() : 0)) / 2,
                 menu_items[std::size_t(m.item)].text);
        }
        if (toolbar_h && !menu_shown) {
            std::lock_guard lock(flags_mutex);
            for (std::size_t i = 0; i < slots.size(); ++i) {
                const Slot& s = slots[i];
                // Index 0 is a gap between buttons and is not drawn.
                if (s.index == 0) continue;
                const ToolbarButton& b = toolbar_buttons()[std::size_t(s.index)];
                // Slot index 1 is drawn pressed while the toolbar popup is open.
                const bool pressed = popup_open && s.index == 1;
                raised(s.rect, pressed);
                // A button with a negative command is never disabled.
                bool enabled = b.command < 0 || flags.enabled(b.command);
                auto found = pictures.find(picture_name(b, pictures_large));
                if (found != pictures.end() && found->second.normal) {
                    const ButtonPicture& p = found->second;
                    // Centred in the button, one pixel down and right when pressed.
                    SDL_Rect at{s.rect.x + (s.rect.w - p.width) / 2 + (pressed ? 1 : 0),
                                s.rect.y + (s.rect.h - p.height) / 2 + (pressed ? 1 : 0), p.width, p.height};
                    // The greyed texture when the command is off and one exists, otherwise the
                    // normal one.
                    SDL_RenderCopy(renderer, enabled || !p.disabled ? p.normal : p.disabled, nullptr, &at);
                } else {
                    // No picture installed: the button shows its name.
                    Uint8 ink = enabled ? 0 : 128;
                    text(s.rect.x + 2, s.rect.y + (s.rect.h - (ui_font ? ui_font->cell_height() : 0)) / 2, b.bitmap, ink,
                         ink, s.index == 1 ? 128 : ink);
                }
            }
        }
        // Canvas at the scroll offsets, centred on black where the area is larger.
        int area_top = toolbar_h;
        // src is the visible canvas part at the scroll offsets in canvas pixels, dst the same part
        // times the scale: a placement 1280 wide at scale 2 shows 640 canvas pixels.
        if (texture) {
            CanvasPlacement p = placement();
            int k = p.scale;
            SDL_Rect src{scroll.x(), scroll.y(), p.width / k, p.height / k};
            SDL_Rect dst{p.x, area_top + p.y, src.w * k, src.h * k};
            SDL_RenderCopy(renderer, texture, &src, &dst);
        }
        draw_caret(area_top);
        draw_scroll_bars(w, h);
        if (download_on) draw_download_indicator(area_top);
        if (popup_open) draw_popup();
        if (open_top >= 0) draw_dropdown();
        if (tooltip_shown && hovering()) draw_tooltip();
        if (popup_choice) draw_popup_choice();
        if (box_shown) draw_message_box(*box_shown, w, h);
        SDL_RenderPresent(renderer);
        need_render = false;
    }

    // ---- message box drawn in the window ---------------------------------------------
    DrawnMessageBox* box_shown = nullptr;

    // The desktop's usable area in screen pixels (the display the window is on).
    BoxRect desk_bounds() const {
        // Starts as a 32768-pixel square, so a failed query leaves a desk that holds any window.
        SDL_Rect r{0, 0, 1 << 15, 1 << 15};
        // A display index of -1 from a failed lookup becomes display 0.
        SDL_GetDisplayUsableBounds(std::max(SDL_GetWindowDisplayIndex(window), 0), &r);
        return {r.x, r.y, r.w, r.h};
    }

    // Centred on the part of the window's canvas area the user can see.
    DrawnMessageBox::Layout box_layout(const DrawnMessageBox& box, int w, int h) const {
        // Without a font the box is laid out for 8x16 glyphs.
        int gw = ui_font ? ui_font->cell_width() : 8, gh = ui_font ? ui_font->cell_height() : 16;
        int wx = 0, wy = 0;
        SDL_GetWindowPosition(window, &wx, &wy);
        return box.layout_in(gw, gh, visible_area(wx, wy, w, h, toolbar_h, desk_bounds()));
    }

    // A box that does not fit the visible part of the window brings the
    // window onto the desktop first: no box is ever shown where nobody sees it.
    void bring_box_on_screen(const DrawnMessageBox& box) {
        // A box frame that already lies inside the part of the window the user sees moves nothing.
        int w, h, wx, wy;
        SDL_GetWindowSize(window, &w, &h);
        SDL_GetWindowPosition(window, &wx, &wy);
        BoxRect desk = desk_bounds();
        BoxRect seen = visible_area(wx, wy, w, h, toolbar_h, desk);
        DrawnMessageBox::Layout l = box_layout(box, w, h);
        if (l.frame.x >= seen.x && l.frame.y >= seen.y && l.frame.x + l.frame.w <= seen.x + seen.w &&
            l.frame.y + l.frame.h <= seen.y + seen.h)
            return;
        // The window is pushed inside the desk: a window 800 wide at x=1500 on a 1920-wide desk
        // moves to 1120; for a window wider than the desk std::max keeps the clamp's bounds
        // ordered and it goes to the desk's left edge.
        int nx = std::clamp(wx, desk.x, std::max(desk.x + desk.w - w, desk.x));
        int ny = std::clamp(wy, desk.y, std::max(desk.y + desk.h - h, desk.y));
        if (nx != wx || ny != wy) SDL_SetWindowPosition(window, nx, ny);
    }

    void draw_message_box(const DrawnMessageBox& box, int w, int h) {
        // Frame, navy caption bar with white caption, the text lines, then each button with its
        // label centred and a focus rectangle inset 3 pixels on the focused one.
        DrawnMessageBox::Layout l = box_layout(box, w, h);
        int gw = ui_font ? ui_font->cell_width() : 8;
        raised(SDL_Rect{l.frame.x, l.frame.y, l.frame.w, l.frame.h});
        fill({l.caption_bar.x, l.caption_bar.y, l.caption_bar.w, l.caption_bar.h}, 0, 0, 128);
        text(l.caption_bar.x + gw, l.caption_bar.y + 2, box.caption(), 255, 255, 255);
        for (std::size_t i = 0; i < l.lines.size(); ++i) text(l.text_x, l.text_y + int(i) * l.line_height, l.lines[i]);
        for (std::size_t i = 0; i < l.buttons.size(); ++i) {
            const BoxRect& b = l.buttons[i];
            raised(SDL_Rect{b.x, b.y, b.w, b.h});
            const std::string& label = box.buttons()[i].text;
            // Label centred by character count: a 75-pixel button with a 2-character label and
            // 7-pixel glyphs starts it 30 pixels in.
            text(b.x + (b.w - utf8_length(label) * gw) / 2, b.y + 4, label);
            if (int(i) == box.focus()) {
                SDL_Rect focus{b.x + 3, b.y + 3, b.w - 6, b.h - 6};
                SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
                SDL_RenderDrawRect(renderer, &focus);
            }
        }
    }

    // Space works as Enter; Tab goes back with Shift; arrows move the focus.
    static BoxKey box_key(const SDL_Keysym& k) {
        switch (k.sym) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
        case SDLK_SPACE: return BoxKey::enter;
        case SDLK_ESCAPE: return BoxKey::escape;
        case SDLK_TAB: return (k.mod & KMOD_SHIFT) ? BoxKey::previous : BoxKey::next;
        case SDLK_RIGHT:
        case SDLK_DOWN: return BoxKey::next;
        case SDLK_LEFT:
        case SDLK_UP: return BoxKey::previous;
        default: return BoxKey::other;
        }
    }

    // Main thread: shows the box over the window and waits for the user's choice.
    // Nothing when there is no window to show it in, or when the window was closed
    // for good meanwhile: the caller then has no answer, and takes none.
    std::optional<MessageAnswer> run_drawn_box(DrawnMessageBox& box) {
        // Runs a nested event loop on the main thread: while it lasts, handle() gets no events, so
        // keys and clicks reach only the box and tasks queued by run_on_main are not run; wake
        // events only upload the canvas.
        if (!window || !renderer) return std::nullopt;
        Uint32 flags = SDL_GetWindowFlags(window);
        // A hidden or minimized window is brought back so the box can be seen.
        if (flags & SDL_WINDOW_HIDDEN) SDL_ShowWindow(window);
        if (flags & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(window);
        SDL_RaiseWindow(window);
        // Other overlays close and the menu bar leaves keyboard mode, so the box is the only thing
        // taking input.
        popup_open = false;
        close_dropdown();
        bar_keys.leave();
        hide_tooltip();
        bring_box_on_screen(box);
        box_shown = &box;
        std::optional<MessageAnswer> answer;
        bool closed = false;
        while (!answer && !closed) {
            render();
            SDL_Event e;
            // A timeout only draws again, so the canvas behind the box keeps changing at least
            // every 100 ms.
            if (!SDL_WaitEventTimeout(&e, int(kHeartbeatMs))) continue;
            // Events after the answer stay queued for the window.
            do {
                switch (e.type) {
                case SDL_KEYDOWN: {
                    BoxKey k = box_key(e.key.keysym);
                    // box.key and box.letter give an answer or nothing; letters a to z arrive as
                    // SDL's lower-case key codes.
                    if (k != BoxKey::other) answer = box.key(k);
                    else if (e.key.keysym.sym >= SDLK_a && e.key.keysym.sym <= SDLK_z) answer = box.letter(char32_t(e.key.keysym.sym));
                    break;
                }
                case SDL_MOUSEBUTTONDOWN:
                    // Only left clicks in the main window count; clicks in auxiliary windows are
                    // ignored.
                    if (e.button.button == SDL_BUTTON_LEFT && e.button.windowID == SDL_GetWindowID(window)) {
                        int w, h;
                        SDL_GetWindowSize(window, &w, &h);
                        answer = box.click(box_layout(box, w, h), e.button.x, e.button.y);
                    }
                    break;
                // A close request follows the close rules like any other; the box ends without an
                // answer only when that close went through.
                case SDL_QUIT: closed = box_window_close(); break;
                case SDL_WINDOWEVENT:
                    if (e.window.windowID != SDL_GetWindowID(window)) break;
                    if (e.window.event == SDL_WINDOWEVENT_CLOSE) closed = box_window_close();
                    // A resized window lays out again, and box_layout then centres the box in the
                    // new size.
                    if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) layout();
                    break;
                default:
                    if (e.type == event_type) {
                        wake_posted = false;
                        upload();  // the canvas keeps showing what the runtime drew
                    }
                    break;
                }
            } while (!answer && !closed && SDL_PollEvent(&e));
        }
        // From here the main loop draws the window without the box.
        box_shown = nullptr;
        need_render = true;
        drop_typed_keys();
        return answer;
    }

    // The box is modal: what was typed while it was up is its own. The text
    // of the key that answered it, and keys typed meanwhile that the box did
    // not take, never reach the screen behind it. Releases still count.
    void drop_typed_keys() {
        // Pumping first brings events the system has already delivered into SDL's queue before
        // they are flushed; key-up events are left, so the feeder's key state stays right.
        SDL_PumpEvents();
        SDL_FlushEvent(SDL_KEYDOWN);
        SDL_FlushEvent(SDL_TEXTINPUT);
        SDL_FlushEvent(SDL_TEXTEDITING);
    }

    // ---- popup menu at a position ---------------------------------------------------
    PopupChoice* popup_choice = nullptr;
    // Row and frame rectangles of the menu that run_popup_menu shows, built once when it opens.
    PopupMenuLayout popup_layout;

    // Printable ASCII from 33 to 126 passes as its own code; every other key gives 0 and is
    // ignored by the caller.
    static KeyCode popup_key(const SDL_Keysym& k) {
        switch (k.sym) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return PopupChoice::kEnter;
        case SDLK_ESCAPE: return PopupChoice::kEsc;
        case SDLK_UP: return PopupChoice::kUp;
        case SDLK_DOWN: return PopupChoice::kDown;
        case SDLK_HOME: return PopupChoice::kHome;
        case SDLK_END: return PopupChoice::kEnd;
        default: return k.sym > 32 && k.sym < 127 ? KeyCode(k.sym) : 0;
        }
    }

    void draw_popup_choice() {
        // Separators are a grey line; the current entry is navy with white text.
        const PopupMenuLayout& l = popup_layout;
        raised(SDL_Rect{l.frame.x, l.frame.y, l.frame.w, l.frame.h});
        const auto& entries = popup_choice->entries();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const BoxRect& r = l.rows[i];
            if (PopupChoice::separator(entries[i])) {
                SDL_SetRenderDrawColor(renderer, 128, 128, 128, 255);
                SDL_RenderDrawLine(renderer, r.x + 2, r.y + 3, r.x + r.w - 3, r.y + 3);
                continue;
            }
            bool hot = int(i) == popup_choice->current();
            if (hot) fill({r.x, r.y, r.w, r.h}, 0, 0, 128);
            Uint8 c = hot ? 255 : 0;
            text(r.x + 8, r.y + 3, PopupChoice::label(entries[i]), c, c, c);
        }
    }

    // Main thread: the popup menu over the window until a choice, Esc or a
    // click outside it (0); nothing when the window was closed for good meanwhile.
    std::optional<int> run_popup_menu(const std::vector<std::string>& entries, int x, int y) {
        // Same nested loop as run_drawn_box; an answer of 0 means the menu was dismissed without a
        // choice.
        if (!window || !renderer) return std::nullopt;
        popup_open = false;
        close_dropdown();
        hide_tooltip();
        PopupChoice choice(entries);
        int w, h;
        SDL_GetWindowSize(window, &w, &h);
        // Rows are the glyph height plus 6 pixels, 20 without a font.
        int lh = ui_font ? ui_font->cell_height() + 6 : 20, gw = ui_font ? ui_font->cell_width() : 7;
        popup_layout = popup_menu_layout(entries, x, y, gw, lh, w, h);
        popup_choice = &choice;
        std::optional<int> answer;
        bool closed = false;
        while (!answer && !closed) {
            render();
            SDL_Event e;
            if (!SDL_WaitEventTimeout(&e, int(kHeartbeatMs))) continue;
            // Events after the answer stay queued for the window.
            do {
                switch (e.type) {
                case SDL_KEYDOWN:
                    if (KeyCode k = popup_key(e.key.keysym)) answer = choice.key(k);
                    break;
                case SDL_MOUSEMOTION:
                    if (e.motion.windowID == SDL_GetWindowID(window)) {
                        int at = popup_layout.entry_at(e.motion.x, e.motion.y);
                        // Moving over an entry makes it current; moving elsewhere keeps the
                        // current one.
                        if (at >= 0) choice.set_current(at);
                    }
                    break;
                case SDL_MOUSEBUTTONDOWN:
                    if (e.button.windowID == SDL_GetWindowID(window)) {
                        int at = popup_layout.entry_at(e.button.x, e.button.y);
                        // Outside every row and outside the frame: dismissed (0); on an entry with
                        // an item: that item; on a separator or the frame's margin: nothing, and
                        // the menu stays.
                        if (at < 0 && !popup_layout.frame.contains(e.button.x, e.button.y)) answer = 0;
                        else if (choice.item_of(at)) answer = choice.item_of(at);
                    }
                    break;
                case SDL_QUIT: closed = box_window_close(); break;
                case SDL_WINDOWEVENT:
                    if (e.window.windowID != SDL_GetWindowID(window)) break;
                    if (e.window.event == SDL_WINDOWEVENT_CLOSE) closed = box_window_close();
                    if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) layout();
                    if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) answer = 0;  // as a click elsewhere
                    break;
                default:
                    if (e.type == event_type) {
                        wake_posted = false;
                        upload();
                    }
                    break;
                }
            } while (!answer && !closed && SDL_PollEvent(&e));
        }
        // The menu is taken off before the caller acts on the answer.
        popup_choice = nullptr;
        need_render = true;
        return answer;
    }

    // Main thread: an information box with OK, drawn in the window like every message box.
    void info_box(const std::string& caption, const std::string& message) {
        // Button 1 is the default.
        DrawnMessageBox box(caption, message, MessageButtons::ok, 1);
        run_drawn_box(box);
    }

    // A close of the window while the box is up follows the close rules; true when it closes now.
    bool box_window_close() {
        // close_now_at is nonzero only after close_now ran, whether now or earlier.
        window_close();
        return close_now_at != 0;
    }

    void draw_caret(int area_top) {
        // Nothing is drawn for a hidden caret, a negative position or a window without keyboard
        // focus.
        int shape = caret_shape.load(), row = caret_row.load(), col = caret_column.load();
        if (shape == ' ' || row < 0 || col < 0 || (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) == 0) return;
        // Digits '0' to '7' become 0 to 7.
        if (shape >= '0' && shape <= '7') shape -= '0';
        CanvasPlacement p = placement();
        int k = p.scale;
        // Cell size in window pixels; with 8x16 cells at scale 2 it is 16x32.
        int cw = cell_w.load() * k, ch = cell_h.load() * k;
        // A block (overwrite) covers the lower half of the cell, so the character stays readable.
        int height = shape >= 0 && shape <= 7 ? (8 - shape) * ch / 8 : shape == 219 ? ch / 2 : std::max(ch / 8, 2);
        // Bottom-aligned in the cell and shifted by the scroll offsets; shape 6 in a 16-pixel cell
        // is (8-6)*16/8 = 4 pixels high.
        SDL_Rect r{p.x + col * cw - scroll.x() * k, area_top + p.y + (row + 1) * ch - height - scroll.y() * k, cw, height};
        // A caret scrolled wholly off the left or above the canvas area is skipped.
        if (r.x + r.w <= 0 || r.y + r.h <= area_top) return;
        // Black on a light cell, white on a dark one: the caret shows on every field colour.
        Uint32 under = 0;
        {
            std::lock_guard lock(stage_mutex);
            // The sampled pixel is one to the right of the cell's left edge on the cell's bottom
            // row, where the caret will be drawn.
            int px = col * cell_w.load() + 1, py = (row + 1) * cell_h.load() - 1;
            if (px >= 0 && py >= 0 && px < stage_w && py < stage_h) under = stage[std::size_t(py) * stage_w + px];
        }
        // Brightness weighted 3:6:1, from 0 to 2550; the field grey 0x78 gives 1200, above the 960
        // threshold.
        int light = int((under >> 16) & 0xFF) * 3 + int((under >> 8) & 0xFF) * 6 + int(under & 0xFF);
        Uint8 c = light > 960 ? 0 : 255;  // the grey of a field (0x78) counts as light
        fill(r, c, c, c);
    }

    // Bar 0 runs along the bottom under the view, bar 1 down the right side from the strip's
    // bottom; both are kBarWidth thick.
    SDL_Rect bar_rect(int bar, int w, int h) const {
        int s = ScrollState::kBarWidth;
        if (bar == 0) return {0, h - s, scroll.view_width(), s};
        return {w - s, toolbar_h, s, scroll.view_height()};
    }

    // Thumb length is the bar length times view over total, at least 10; its offset is the free
    // length times position over maximum. A 600-pixel bar showing 600 of 1200 gets a 300-pixel
    // thumb, at offset 150 when scrolled 300 of 600.
    SDL_Rect thumb_rect(int bar, int w, int h) const {
        SDL_Rect r = bar_rect(bar, w, h);
        int total = bar == 0 ? scroll.view_width() + scroll.max_x() : scroll.view_height() + scroll.max_y();
        int view = bar == 0 ? scroll.view_width() : scroll.view_height();
        int pos = bar == 0 ? scroll.x() : scroll.y();
        int length = bar == 0 ? r.w : r.h;
        int thumb = std::max(length * view / std::max(total, 1), 10);
        // With no scrolling on either axis the offset is 0; std::max guards the axis whose maximum
        // is 0 while the other scrolls.
        int offset = scroll.max_x() + scroll.max_y() == 0 ? 0
                     : (length - thumb) * pos / std::max(bar == 0 ? scroll.max_x() : scroll.max_y(), 1);
        return bar == 0 ? SDL_Rect{r.x + offset, r.y, thumb, r.h} : SDL_Rect{r.x, r.y + offset, r.w, thumb};
    }

    void draw_scroll_bars(int w, int h) {
        for (int bar : {0, 1}) {
            if (bar == 0 ? !scroll.horizontal_bar() : !scroll.vertical_bar()) continue;
            fill(bar_rect(bar, w, h), 224, 224, 224);
            raised(thumb_rect(bar, w, h));
        }
        // The corner where both bars meet is filled grey.
        if (scroll.horizontal_bar() && scroll.vertical_bar())
            fill({w - ScrollState::kBarWidth, h - ScrollState::kBarWidth, ScrollState::kBarWidth, ScrollState::kBarWidth},
                 192, 192, 192);
    }

    void open_popup() {
        // The popup is 4 pixels of margin plus one line per item and 6 pixels per separator (id
        // 0), 170 wide, under the first slot.
        int lh = ui_font ? ui_font->cell_height() + 6 : 20;
        int height = 4;
        for (const auto& item : popup_menu_items()) height += item.id ? lh : 6;
        popup_rect = {slots.empty() ? 0 : slots[0].rect.x, toolbar_h, 170, height};
        popup_open = true;
        popup_hover = -1;
        hide_tooltip();
        need_render = true;
    }

    int popup_item_at(int x, int y) const {
        // Returns the item id, 0 on a separator, -1 outside the popup or in its margins;
        // mouse_button runs ids above 0, keeps the popup for 0 and closes it for -1.
        if (!inside(popup_rect, x, y)) return -1;
        int lh = ui_font ? ui_font->cell_height() + 6 : 20;
        int top = popup_rect.y + 2;
        for (const auto& item : popup_menu_items()) {
            int h = item.id ? lh : 6;
            if (y >= top && y < top + h) return item.id;
            top += h;
        }
        return -1;
    }

    void draw_popup() {
        // Separators are a grey line, the hovered item navy with white text.
        raised(popup_rect);
        int lh = ui_font ? ui_font->cell_height() + 6 : 20;
        int top = popup_rect.y + 2;
        for (const auto& item : popup_menu_items()) {
            if (!item.id) {
                SDL_SetRenderDrawColor(renderer, 128, 128, 128, 255);
                SDL_RenderDrawLine(renderer, popup_rect.x + 4, top + 3, popup_rect.x + popup_rect.w - 5, top + 3);
                top += 6;
                continue;
            }
            bool hot = item.id == popup_hover;
            if (hot) fill({popup_rect.x + 2, top, popup_rect.w - 4, lh}, 0, 0, 128);
            Uint8 c = hot ? 255 : 0;
            text(popup_rect.x + 8, top + 3, item.text, c, c, c);
            top += lh;
        }
    }

    void hide_tooltip() {
        // Hiding also restarts the hover clock, so any hover change or click waits the full delay
        // again.
        if (tooltip_shown) need_render = true;
        tooltip_shown = false;
        hover_since = SDL_GetTicks();
    }

    // Any of the three hover kinds can bring a tooltip.
    bool hovering() const { return hover_slot >= 0 || hover_item >= 0 || hover_tip >= 0; }

    // The canvas tip under a window point, -1 for none.
    int canvas_tip_at(int x, int y) const {
        // Tips are in tenths of canvas pixels, so the window point is turned into canvas pixels
        // and multiplied by 10; the first containing tip wins, and points in the strip have none.
        if (canvas_tips.empty() || y < toolbar_h) return -1;
        CanvasPlacement p = placement();
        int cx = p.canvas_x(x, scroll.x()) * 10, cy = p.canvas_y(y - toolbar_h, scroll.y()) * 10;
        for (std::size_t i = 0; i < canvas_tips.size(); ++i) {
            const CanvasTip& t = canvas_tips[i];
            if (cx >= t.left10 && cx < t.right10 && cy >= t.top10 && cy < t.bottom10) return int(i);
        }
        return -1;
    }

    // Where the tooltip goes and what it says: below a toolbar button, beside a
    // menu item, below the pointer on a canvas place (kept inside the window).
    bool tooltip_place(SDL_Rect& at, std::string& tip) const {
        // Canvas tip first, then a menu title or list item, then a toolbar button; only the
        // position of at is filled, and false means there is no text to show.
        if (hover_tip >= 0 && hover_tip < int(canvas_tips.size())) {
            tip = canvas_tips[std::size_t(hover_tip)].text;
            at = {hover_at.x, hover_at.y + 20, 0, 0};
            return !tip.empty();
        }
        if (hover_item >= 0) {
            for (const auto* list : {&menu_slots, &drop_slots})
                for (const auto& m : *list)
                    if (m.item == hover_item) {
                        tip = menu_items[std::size_t(m.item)].help;
                        // Under a bar title, to the right of a list entry.
                        at = list == &menu_slots ? SDL_Rect{m.rect.x, m.rect.y + m.rect.h + 2, 0, 0}
                                                 : SDL_Rect{m.rect.x + m.rect.w + 4, m.rect.y, 0, 0};
                        return !tip.empty();
                    }
            return false;
        }
        for (const auto& s : slots)
            if (s.index == hover_slot) {
                // A button without tooltip text shows none.
                const char* t = toolbar_buttons()[std::size_t(hover_slot)].tooltip;
                if (!t) return false;
                tip = t;
                at = {s.rect.x, s.rect.y + s.rect.h + 2, 0, 0};
                return true;
            }
        return false;
    }

    void draw_tooltip() {
        SDL_Rect at;
        std::string tip;
        if (!tooltip_place(at, tip)) return;
        // Canvas tips are wrapped at 60 for tooltip_lines, others at 30.
        auto lines = tooltip_lines(tip, hover_tip >= 0 ? 60 : 30);
        int gw = ui_font ? ui_font->cell_width() : 7, gh = ui_font ? ui_font->cell_height() : 14;
        int width = 0;
        for (const auto& l : lines) width = std::max(width, int(from_utf8(l).size()) * gw);
        SDL_Rect r{at.x, at.y, width + 8, int(lines.size()) * gh + 6};
        // Canvas tips are kept inside the window and flip above the pointer when they would run
        // off the bottom.
        if (hover_tip >= 0) {
            int w, h;
            SDL_GetWindowSize(window, &w, &h);
            r.x = std::max(0, std::min(r.x, w - r.w));
            if (r.y + r.h > h) r.y = std::max(0, hover_at.y - r.h - 4);
        }
        // Pale yellow with a red frame.
        fill(r, 255, 255, 225);
        SDL_SetRenderDrawColor(renderer, 255, 0, 0, 255);
        SDL_RenderDrawRect(renderer, &r);
        for (std::size_t i = 0; i < lines.size(); ++i) text(r.x + 4, r.y + 3 + int(i) * gh, lines[i]);
    }

    void open_dropdown(int top) {
        // The list starts under its title at the strip's bottom, one row per entry, at least 60
        // pixels wide.
        open_top = top;
        drop_slots.clear();
        int lh = ui_font ? ui_font->cell_height() + 6 : 20, gw = ui_font ? ui_font->cell_width() : 7;
        int x = 0, y = toolbar_h, width = 60;
        for (const auto& m : menu_slots)
            if (m.item == top) x = m.rect.x;
        auto under = menu_bar_dropdown(menu_items, top);
        for (int i : under) {
            const HostMenuItem& item = menu_items[std::size_t(i)];
            // Each entry needs its text plus two glyphs per level plus 16 pixels: 10 characters at
            // level 1 with 7-pixel glyphs give 100.
            width = std::max(width, (int(from_utf8(item.text).size()) + 2 * item.level) * gw + 16);
        }
        for (int i : under) {
            drop_slots.push_back({i, {x, y, width, lh}});
            y += lh;
        }
        // The hover tooltip is restarted for the list.
        hide_tooltip();
        need_render = true;
    }

    void close_dropdown() {
        // Nothing to do and no repaint when no list is open.
        if (open_top < 0) return;
        open_top = -1;
        drop_slots.clear();
        need_render = true;
    }

    void draw_dropdown() {
        if (drop_slots.empty()) return;
        // One raised frame spanning from the first entry's top to the last entry's bottom.
        SDL_Rect all{drop_slots[0].rect.x, drop_slots[0].rect.y, drop_slots[0].rect.w,
                     drop_slots.back().rect.y + drop_slots.back().rect.h - drop_slots[0].rect.y};
        raised(all);
        int gw = ui_font ? ui_font->cell_width() : 7;
        for (const auto& m : drop_slots) {
            const HostMenuItem& item = menu_items[std::size_t(m.item)];
            bool hot = m.item == hover_item;
            if (hot) fill({m.rect.x + 2, m.rect.y, m.rect.w - 4, m.rect.h}, 0, 0, 128);
            Uint8 c = hot ? 255 : 0;
            // Level 1 starts 8 pixels in; each deeper level adds two glyph widths.
            text(m.rect.x + 8 + 2 * (item.level - 1) * gw, m.rect.y + 3, item.text, c, c, c);
        }
    }

    // The child text window "Nahrávám download" at the top left of the canvas area.
    void draw_download_indicator(int area_top) {
        // A white box 4 pixels into the canvas area, sized to the text plus 40 pixels, with the
        // text 20 pixels in.
        int gw = ui_font ? ui_font->cell_width() : 7, gh = ui_font ? ui_font->cell_height() : 14;
        SDL_Rect r{4, area_top + 4, int(from_utf8(kDownloadText).size()) * gw + 40, gh + 8};
        fill(r, 255, 255, 255);
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderDrawRect(renderer, &r);
        text(r.x + 20, r.y + 4, kDownloadText);
    }

    // A menu-bar click: true when it was on the bar or its drop-down list.
    bool menu_click(int x, int y) {
        // List entries are tested first because they lie over the canvas; an entry pushes its
        // item's key and closes the list.
        for (const auto& m : drop_slots)
            if (inside(m.rect, x, y)) {
                host.input_.queue().push(std::uint32_t(menu_item_key(m.item)));
                close_dropdown();
                return true;
            }
        for (const auto& m : menu_slots)
            if (inside(m.rect, x, y)) {
                // A title with a list toggles it; a title without one acts as a command and pushes
                // its key.
                if (open_top == m.item) close_dropdown();
                else if (!menu_bar_dropdown(menu_items, m.item).empty()) open_dropdown(m.item);
                else {
                    close_dropdown();
                    host.input_.queue().push(std::uint32_t(menu_item_key(m.item)));
                }
                return true;
            }
        bool was_open = open_top >= 0;
        close_dropdown();
        // A click elsewhere closes the list; it counts as taken only in the strip, so a canvas
        // click that closed a list still reaches the canvas.
        return was_open && y < toolbar_h;
    }

    int menu_item_at(int x, int y) const {
        // List entries first, as they lie over the canvas and the bar.
        for (const auto* list : {&drop_slots, &menu_slots})
            for (const auto& m : *list)
                if (inside(m.rect, x, y)) return m.item;
        return -1;
    }

    void record_mouse(MouseEvent::Button button, bool down, int x10, int y10) {
        std::lock_guard lock(mouse_mutex);
        last_mouse.button = button;
        last_mouse.down = down;
        last_mouse.x10 = x10, last_mouse.y10 = y10;
        // The sequence number lets a reader tell a new event from the same one read twice.
        ++last_mouse.sequence;
    }

    // The window follows a new canvas size unless it is maximized or the user's size was kept.
    void fit_to_canvas() {
        // Called when the canvas may have a new size; the window is then sized to the canvas plus
        // the strip, within the display's usable area.
        int cw, ch;
        {
            std::lock_guard lock(stage_mutex);
            cw = stage_w, ch = stage_h;
        }
        if (cw == 0 || ch == 0 || (cw == fitted_w && ch == fitted_h)) return;
        bool first = fitted_w == 0;
        // The size counts as fitted even when one of the checks below stops the resize, so a
        // skipped fit is not retried for the same size.
        fitted_w = cw, fitted_h = ch;
        if (placed) return;
        // The first canvas keeps a saved window place and size.
        if (first && host.options_.saved_rect) return;
        if (filled || (SDL_GetWindowFlags(window) & (SDL_WINDOW_MAXIMIZED | SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MINIMIZED))) return;
        SDL_Rect usable{0, 0, 1 << 15, 1 << 15};
        SDL_GetDisplayUsableBounds(std::max(SDL_GetWindowDisplayIndex(window), 0), &usable);
        // A 1024x768 canvas with a 24-pixel strip on a 1000-pixel-high usable area gives a
        // 1024x1000 window, and scroll bars take the rest.
        int w = std::min(cw, usable.w), h = std::min(ch + toolbar_h, usable.h);
        SDL_SetWindowSize(window, w, h);
        layout();
    }

    // ---- input -------------------------------------------------------------------
    void toolbar_click(int index) {
        // A negative command toggles the toolbar popup; any other goes through toolbar_command
        // under flags_mutex, which chooses the effect.
        const ToolbarButton& b = toolbar_buttons()[std::size_t(index)];
        if (b.command < 0) {
            if (popup_open) popup_open = false, need_render = true;
            else open_popup();
            return;
        }
        CommandEffect effect;
        {
            std::lock_guard lock(flags_mutex);
            effect = toolbar_command(b.command, in_editor, flags);
        }
        switch (effect.kind) {
        case CommandEffect::send_key: host.input_.queue().push(std::uint32_t(effect.key)); break;
        case CommandEffect::picture_print_screen:
            host.input_.queue().push(std::uint32_t(keyboard::kPicturePrintScreen));
            break;
        case CommandEffect::text_keyboard:
        case CommandEffect::numeric_keyboard:
            // The on-screen keyboard is offered only while no physical key has been seen; wait_key
            // on the RuntimeThread takes the request, so the queue is woken to get there.
            if (!host.feeder_.physical_key_seen()) {
                host.screen_keyboard_request_ = effect.kind == CommandEffect::text_keyboard ? 1 : 2;
                host.input_.queue().wake();
            }
            break;
        case CommandEffect::text_print_screen:
            host.input_.queue().push(std::uint32_t(keyboard::kTextPrintScreen));
            break;
        case CommandEffect::graphic_print_screen:
            host.input_.queue().push(std::uint32_t(keyboard::kGraphicPrintScreen));
            break;
        default: break;
        }
    }

    void popup_command(int id) {
        // The popup closes first, and drawing now takes it off the screen before any box opens.
        popup_open = false;
        // The menu leaves the screen before a box of its item opens over the window.
        render();
        switch (id) {
        case kAbout:
            info_box(kAboutCaption, about_text());
            break;
        case kSystemVersion: {
            SDL_DisplayMode mode{};
            // The version text reports display 0's depth and size.
            SDL_GetCurrentDisplayMode(0, &mode);
            int depth = SDL_BITSPERPIXEL(mode.format);
            info_box(kVersionCaption, system_version_text(depth, mode.w, mode.h));
            break;
        }
        case kEnd: close_now(); break;
        case kPrinterSetup:
        case kPrintParameters:
        case kPrintTest:
            // The print engine runs on the RuntimeThread: it takes the item at its next key read.
            host.printer_item_ = id;
            host.input_.queue().wake();
            break;
        default: break;
        }
    }

    void close_now() {
        // Interrupting the input ends a RuntimeThread waiting for a key, and serve_close_request
        // then throws EndOfRun; the first call stamps the time run() measures its 5 seconds from.
        host.input_.interrupt();
        if (on_close_now) on_close_now();
        if (!close_now_at) close_now_at = SDL_GetTicks();
    }
    // Set by on_close_now; called on each close_now.
    std::function<void()> on_close_now;

    void window_close() {
        // The close rules decide by the active tool: a key for it, a question asked by the
        // RuntimeThread, or an immediate close.
        switch (close.request(host.active_tool_)) {
        case CloseAction::send_escape: host.input_.queue().push(kEscapeKey); break;
        case CloseAction::send_close_key: host.input_.queue().push(kCloseKey); break;
        case CloseAction::ask:
            close_asked = true;
            host.input_.queue().wake();
            break;
        case CloseAction::close_now: close_now(); break;
        }
    }

    void mouse_button(const SDL_MouseButtonEvent& e, bool down) {
        // The feeder gets the real button mask on every press and release.
        host.feeder_.set_mouse_buttons(SDL_GetMouseState(nullptr, nullptr) &
                                       (SDL_BUTTON_LMASK | SDL_BUTTON_RMASK | SDL_BUTTON_MMASK));
        MouseEvent::Button button = e.button == SDL_BUTTON_LEFT    ? MouseEvent::left
                                    : e.button == SDL_BUTTON_RIGHT ? MouseEvent::right
                                    : e.button == SDL_BUTTON_MIDDLE ? MouseEvent::middle
                                                                    : MouseEvent::none;
        CanvasPlacement p = placement();
        // Canvas coordinates are computed before routing, so a release is reported with them even
        // outside the canvas.
        int cx = p.canvas_x(e.x, scroll.x()), cy = p.canvas_y(e.y - toolbar_h, scroll.y());
        if (!down) {
            // Releases reach the runtime as mouse events (no key), wherever the pointer is.
            if (drag_bar < 0 && button != MouseEvent::none) record_mouse(button, false, cx * 10, cy * 10);
            // A release after a thumb drag is not reported, as its press was not either.
            drag_bar = -1;
            return;
        }
        hide_tooltip();
        // The menu bar takes clicks while a list is open, on the strip, or while the keyboard
        // drives it.
        if (menu_shown && (open_top >= 0 || e.y < toolbar_h || bar_keys.active())) {
            bool taken = menu_click(e.x, e.y);
            // The keyboard state follows the list the mouse left open.
            bar_keys.follow_mouse(open_top);
            if (taken) return;
        }
        if (popup_open) {
            int id = popup_item_at(e.x, e.y);
            // Id 0, a separator, does nothing and keeps the popup.
            if (id > 0) popup_command(id);
            else if (id < 0) {
                popup_open = false;
                need_render = true;
                if (e.y < toolbar_h) return;  // a click on the product button only closes it
            }
            return;
        }
        if (e.y < toolbar_h) {
            for (const auto& s : slots)
                if (s.index != 0 && inside(s.rect, e.x, e.y)) toolbar_click(s.index);
            return;
        }
        int w, h;
        SDL_GetWindowSize(window, &w, &h);
        for (int bar : {0, 1}) {
            if (bar == 0 ? !scroll.horizontal_bar() : !scroll.vertical_bar()) continue;
            SDL_Rect track = bar_rect(bar, w, h);
            if (!inside(track, e.x, e.y)) continue;
            SDL_Rect thumb = thumb_rect(bar, w, h);
            // A press on the thumb starts a drag; on the track, the view moves one page toward the
            // press, with the cell size passed to ScrollState.
            if (inside(thumb, e.x, e.y)) {
                drag_bar = bar;
                drag_offset = bar == 0 ? e.x - thumb.x : e.y - thumb.y;
            } else {
                bool before = bar == 0 ? e.x < thumb.x : e.y < thumb.y;
                scroll.page(bar, before ? -1 : 1, bar == 0 ? cell_w.load() : cell_h.load());
            }
            need_render = true;
            return;
        }
        // A canvas press leaves its point in tenths for the runtime; left pushes code 423, right
        // 426, and middle only scrolls the caret into view.
        host.mouse_x10_ = cx * 10;
        host.mouse_y10_ = cy * 10;
        if (button != MouseEvent::none) record_mouse(button, true, cx * 10, cy * 10);
        if (e.button == SDL_BUTTON_LEFT) host.input_.queue().push(423);
        else if (e.button == SDL_BUTTON_RIGHT) host.input_.queue().push(426);
        else if (e.button == SDL_BUTTON_MIDDLE) {
            scroll.show_cell(caret_column * cell_w, caret_row * cell_h, cell_w, cell_h);
            need_render = true;
        }
    }

    void mouse_motion(const SDL_MouseMotionEvent& e) {
        // While dragging, the thumb's position maps onto the scroll range: with a 600-pixel track
        // and 300-pixel thumb, 150 pixels in is 150*600/300 = 300 of a 600 maximum.
        if (drag_bar >= 0) {
            int w, h;
            SDL_GetWindowSize(window, &w, &h);
            SDL_Rect track = bar_rect(drag_bar, w, h), thumb = thumb_rect(drag_bar, w, h);
            int length = drag_bar == 0 ? track.w - thumb.w : track.h - thumb.h;
            int at = drag_bar == 0 ? e.x - drag_offset - track.x : e.y - drag_offset - track.y;
            int max = drag_bar == 0 ? scroll.max_x() : scroll.max_y();
            scroll.drag(drag_bar, length > 0 ? at * max / length : 0);
            need_render = true;
            return;
        }
        if (popup_open) {
            int id = popup_item_at(e.x, e.y);
            // Only the popup's hovered item is updated here; clicks run it.
            if (id != popup_hover) popup_hover = id, need_render = true;
        }
        int over = -1;
        // Toolbar hovering counts only over the strip.
        if (e.y < toolbar_h)
            for (const auto& s : slots)
                if (s.index != 0 && inside(s.rect, e.x, e.y)) over = s.index;
        if (over != hover_slot) {
            hover_slot = over;
            hide_tooltip();
        }
        // Menu hovering counts only while a menu bar is shown.
        int item = menu_shown ? menu_item_at(e.x, e.y) : -1;
        if (item != hover_item) {
            hover_item = item;
            hide_tooltip();
            if (open_top >= 0) need_render = true;
        }
        // Canvas tips are looked for only when nothing else is under the pointer and no popup or
        // list is open.
        int tip = over < 0 && item < 0 && !popup_open && open_top < 0 ? canvas_tip_at(e.x, e.y) : -1;
        if (tip != hover_tip) {
            hover_tip = tip;
            hide_tooltip();
        }
        // hover_at is frozen once the tip shows, so the tooltip does not follow the pointer.
        if (tip >= 0 && !tooltip_shown) hover_at = {e.x, e.y};
        // Motion with no button held tells the feeder no buttons are down, clearing any release
        // the window did not see.
        if (!(e.state & (SDL_BUTTON_LMASK | SDL_BUTTON_RMASK | SDL_BUTTON_MMASK))) host.feeder_.set_mouse_buttons(0);
    }

    // Touch: the canvas point in tenths of a pixel; the release hands the
    // gesture's start point to the runtime as a left click there.
    void finger(const SDL_TouchFingerEvent& f, Uint32 type) {
        // Touch coordinates arrive as fractions of the window and are scaled by its size.
        int w, h;
        SDL_GetWindowSize(window, &w, &h);
        int x = int(f.x * float(w)), y = int(f.y * float(h));
        CanvasPlacement at = placement();
        keyboard::TouchPoint p{at.canvas_x(x, scroll.x()) * 10, at.canvas_y(y - toolbar_h, scroll.y()) * 10, f.timestamp};
        if (type == SDL_FINGERDOWN) {
            // A touch on the strip acts as a toolbar click and starts no gesture.
            if (y < toolbar_h) {
                for (const auto& s : slots)
                    if (s.index != 0 && inside(s.rect, x, y)) toolbar_click(s.index);
                return;
            }
            touch.press(p);
        } else if (type == SDL_FINGERMOTION) {
            touch.move(p);
        } else if (touch.active()) {
            keyboard::TouchResult r = touch.release();
            host.mouse_x10_ = r.start.x10;
            host.mouse_y10_ = r.start.y10;
            host.input_.queue().push(423);
        }
    }

    // ---- the menu bar from the keyboard ----------------------------------------------
    // A key down: true when the menu bar took it. F10, a lone Alt and Alt with
    // a hot letter reach the bar only while no tool of the runtime is active
    // (the record editor ends on F10, the text editor has its own Alt keys);
    // an open list or a selected title takes every key.
    bool menu_key_down(const SDL_Keysym& k) {
        // Modifier keys themselves are never taken; only the left Alt arms alt_alone for
        // menu_key_up.
        if (k.sym == SDLK_LALT || k.sym == SDLK_RALT || k.sym == SDLK_LSHIFT || k.sym == SDLK_RSHIFT ||
            k.sym == SDLK_LCTRL || k.sym == SDLK_RCTRL) {
            alt_alone = k.sym == SDLK_LALT;
            return false;
        }
        alt_alone = false;
        if (!menu_shown || menu_items.empty()) return false;
        // A list the mouse opened becomes keyboard-driven at the first key.
        if (open_top >= 0 && !bar_keys.active()) bar_keys.follow_mouse(open_top);
        const bool alt = k.mod & KMOD_LALT, ctrl = k.mod & KMOD_CTRL, shift = k.mod & KMOD_SHIFT;
        MenuKey key = MenuKey::other;
        char letter = 0;
        switch (k.sym) {
        case SDLK_F10: if (!alt && !ctrl && !shift) key = MenuKey::f10; break;
        case SDLK_LEFT: key = MenuKey::left; break;
        case SDLK_RIGHT: key = MenuKey::right; break;
        case SDLK_UP: key = MenuKey::up; break;
        case SDLK_DOWN: key = MenuKey::down; break;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: key = MenuKey::enter; break;
        case SDLK_ESCAPE: key = MenuKey::escape; break;
        default:
            if ((k.sym >= SDLK_a && k.sym <= SDLK_z) || (k.sym >= SDLK_0 && k.sym <= SDLK_9)) {
                letter = char(k.sym);
                // Alt with a letter or digit is alt_letter, Ctrl with one is other, a plain one is
                // letter.
                key = alt && !ctrl ? MenuKey::alt_letter : ctrl ? MenuKey::other : MenuKey::letter;
            }
            break;
        }
        if (!bar_keys.active()) {
            // While the bar is not active only F10 and Alt+letter can activate it, and only when
            // the active tool does not read those keys.
            if (tool_reads_menu_keys(host.active_tool_) || (key != MenuKey::f10 && key != MenuKey::alt_letter))
                return false;
        }
        return bar_key(key, letter);
    }

    bool bar_key(MenuKey key, char letter) {
        // bar_keys decides; here its state becomes the open list and highlighted item, and a
        // chosen item pushes its key.
        int chosen = -1;
        if (!bar_keys.key(menu_items, key, letter, chosen)) return false;
        const MenuBarKeys::State& st = bar_keys.state();
        if (st.open) {
            if (open_top != st.title) open_dropdown(st.title);
            hover_item = st.item;
        } else {
            close_dropdown();
            hover_item = -1;
        }
        hide_tooltip();
        need_render = true;
        if (chosen >= 0) host.input_.queue().push(std::uint32_t(menu_item_key(chosen)));
        return true;
    }

    // Alt released with no key between: the bar takes or gives back the keyboard.
    void menu_key_up(const SDL_Keysym& k) {
        // Only a left Alt pressed and released with no key between toggles the bar, and not while
        // a tool reads menu keys unless the bar is already active.
        if (k.sym != SDLK_LALT || !alt_alone) return;
        alt_alone = false;
        if (!menu_shown || menu_items.empty() || (!bar_keys.active() && tool_reads_menu_keys(host.active_tool_))) return;
        bar_key(MenuKey::lone_alt, 0);
    }

    void heartbeat() {
        // Each heartbeat wakes the input queue so idle and wait_key loops run their checks even
        // with no input.
        host.input_.queue().wake();
        focus_guard = false;
        refresh_aux();
        // The tooltip appears once the hover has rested kTooltipDelayMs, and never over the
        // toolbar popup.
        if (hovering() && !tooltip_shown && !popup_open &&
            SDL_GetTicks() - hover_since >= kTooltipDelayMs) {
            tooltip_shown = true;
            need_render = true;
        }
    }

    void handle(const SDL_Event& e) {
        // Entry point for each event the main loop takes from SDL.
        switch (e.type) {
        case SDL_KEYDOWN: {
            hide_tooltip();
            // Keys reaching a minimized window only beep.
            if (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) {
                host.beep();
                break;
            }
            if (menu_key_down(e.key.keysym)) {
                // The text event following a key the bar took is dropped.
                swallow_text = true;
                break;
            }
            swallow_text = false;
            keyboard::KeyEvent k{int(e.key.keysym.scancode), int(e.key.keysym.sym), current_modifiers()};
            if (int hk = hot_key.load()) {
                keyboard::Translation t = keyboard::translate_key_down(k);
                // The hot key is compared after translation to the runtime's key codes.
                if (t.action == keyboard::KeyAction::key && t.code == hk) {
                    host.input_.queue().push(std::uint32_t(kHotKeyCode));
                    break;
                }
            }
            host.feeder_.key_down(k);
            break;
        }
        case SDL_SYSWMEVENT:
            // X11 system events: a grabbed global hot key, or a double click on the tray icon,
            // which asks before the window comes back.
            if (global_hot_key.is_hot_key(e)) host.input_.queue().push(std::uint32_t(kHotKeyCode));
            if (tray.is_double_click(e) && ask_to_activate()) leave_tray();
            break;
        case SDL_KEYUP:
            menu_key_up(e.key.keysym);
            host.feeder_.key_up(int(e.key.keysym.scancode), current_modifiers());
            break;
        case SDL_TEXTINPUT:
            if (swallow_text) {
                swallow_text = false;  // the text of a key the menu bar took
                break;
            }
            host.feeder_.text_input(e.text.text);
            break;
        case SDL_MOUSEWHEEL:
            // A vertical wheel is taken before a sideways one.
            if (e.wheel.y != 0) host.feeder_.wheel(e.wheel.y < 0, current_modifiers());
            else if (e.wheel.x != 0) host.feeder_.wheel_sideways(e.wheel.x > 0, current_modifiers());
            break;
        case SDL_MOUSEBUTTONDOWN: mouse_button(e.button, true); break;
        case SDL_MOUSEBUTTONUP: mouse_button(e.button, false); break;
        case SDL_MOUSEMOTION: mouse_motion(e.motion); break;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: finger(e.tfinger, e.type); break;
        case SDL_QUIT: window_close(); break;
        case SDL_WINDOWEVENT:
            // Events of auxiliary windows: a close pushes code 27 for the runtime, an exposure
            // clears the shown copy so refresh_aux repaints at the next heartbeat.
            if (e.window.windowID != SDL_GetWindowID(window)) {
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) host.input_.queue().push(27);
                if (e.window.event == SDL_WINDOWEVENT_EXPOSED)
                    for (Aux& a : aux) a.shown.clear();  // repainted at the next heartbeat
                break;
            }
            switch (e.window.event) {
            case SDL_WINDOWEVENT_CLOSE: window_close(); break;
            case SDL_WINDOWEVENT_SIZE_CHANGED:
            case SDL_WINDOWEVENT_RESIZED:
            case SDL_WINDOWEVENT_MOVED:
            case SDL_WINDOWEVENT_RESTORED:
            case SDL_WINDOWEVENT_MAXIMIZED:
            case SDL_WINDOWEVENT_SHOWN:
                // The whole picture again, menu bar and all, laid out for the
                // window as it now is: nothing waits for the next key or click.
                layout();
                remember_rect();
                break;
            case SDL_WINDOWEVENT_FOCUS_GAINED:
                // A second activation within one heartbeat does not repaint again.
                if (!focus_guard) need_render = true;
                // Set after checking, so later gains before the next heartbeat draw nothing.
                focus_guard = true;
                host.input_.queue().wake();
                break;
            case SDL_WINDOWEVENT_FOCUS_LOST:
            case SDL_WINDOWEVENT_EXPOSED: need_render = true; break;
            case SDL_WINDOWEVENT_LEAVE:
                // Leaving the window drops toolbar and canvas hovers and their tooltip.
                hover_slot = -1;
                hover_tip = -1;
                hide_tooltip();
                break;
            default: break;
            }
            break;
        default:
            // The wake event: queued tasks run first, then the view follows a moved caret.
            if (e.type == event_type) {
                wake_posted = false;
                run_tasks();
                follow_caret();
            }
            break;
        }
    }

    // A canvas larger than the window: the view follows the caret when it moves.
    int followed_row = -1, followed_column = -1;
    // Only a changed caret position scrolls, so a user's scrolling is kept while the caret stays.
    void follow_caret() {
        int row = caret_row, column = caret_column;
        if (row == followed_row && column == followed_column) return;
        followed_row = row, followed_column = column;
        // No scrolling when the canvas fits the view.
        if (row < 0 || column < 0 || (scroll.max_x() == 0 && scroll.max_y() == 0)) return;
        int x = scroll.x(), y = scroll.y();
        scroll.show_cell(column * cell_w, row * cell_h, cell_w, cell_h);
        if (x != scroll.x() || y != scroll.y()) need_render = true;
    }

    // Auxiliary windows show their canvas; repainted at the heartbeat.
    void refresh_aux() {
        // A window whose canvas nobody else holds any more was removed by the
        // runtime (a runtime window with its own bitmap): it closes with it.
        for (auto it = aux.begin(); it != aux.end();)
            if (it->canvas.use_count() == 1) {
                // A canvas held only by this Aux was dropped by the runtime.
                destroy_aux(*it);
                it = aux.erase(it);
            } else {
                ++it;
            }
        // Each window is converted and shown only when its canvas bytes differ from the copy last
        // shown; its texture is made once, at the canvas size of that moment.
        for (Aux& a : aux) {
            const Canvas& c = *a.canvas;
            int w = c.width(), h = c.height();
            // Only a changed picture is converted and shown again: an idle window costs one compare.
            std::size_t bytes = std::size_t(c.stride()) * std::size_t(h);
            if (a.shown.size() == bytes && std::equal(a.shown.begin(), a.shown.end(), c.bits())) continue;
            a.shown.assign(c.bits(), c.bits() + bytes);
            if (!a.texture) a.texture = SDL_CreateTexture(a.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
            if (!a.texture) continue;
            // Pixels go through rgb_at one by one, so every canvas depth comes out as opaque ARGB.
            std::vector<Uint32> pixels(std::size_t(w) * h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    Rgb rgb = c.rgb_at(x, y);
                    pixels[std::size_t(y) * w + x] = 0xFF000000u | Uint32(rgb.r) << 16 | Uint32(rgb.g) << 8 | rgb.b;
                }
            SDL_UpdateTexture(a.texture, nullptr, pixels.data(), int(w * sizeof(Uint32)));
            SDL_RenderClear(a.renderer);
            SDL_RenderCopy(a.renderer, a.texture, nullptr, nullptr);
            SDL_RenderPresent(a.renderer);
        }
    }

    void destroy_aux(Aux& a) {
        // Under wake_mutex, as the main window, so no wake is pushed to the window while it goes;
        // the Aux is emptied afterwards.
        std::lock_guard lock(wake_mutex);
        if (a.texture) SDL_DestroyTexture(a.texture);
        if (a.renderer) SDL_DestroyRenderer(a.renderer);
        if (a.window) SDL_DestroyWindow(a.window);
        a = {};
    }

    void run_tasks() {
        // Each task is taken under the lock and run without it, so a task can queue more work;
        // tasks run in the order queued.
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard lock(task_mutex);
                if (tasks.empty()) break;
                task = std::move(tasks.front());
                tasks.pop_front();
            }
            task();
        }
        {
            std::lock_guard lock(title_mutex);
            // The title is set here on the main thread.
            if (title_changed && window) SDL_SetWindowTitle(window, title.c_str());
            title_changed = false;
        }
        bool resized;
        {
            std::lock_guard lock(stage_mutex);
            // The stage has a size ScrollState does not know yet.
            resized = stage_w != scroll.canvas_width() || stage_h != scroll.canvas_height();
        }
        // A new size is laid out; it is fitted only when it matches columns times cell width and
        // rows times cell height, so a temporary canvas of another size scrolls instead.
        if (resized && window) {
            layout();
            // A new screen size (rows, columns, font, video mode) resizes the window;
            // a temporary canvas (a page) is scrolled instead.
            if (screen && screen->columns() * std::max(screen->cell_width10() / 10, 1) == scroll.canvas_width() &&
                screen->rows() * std::max(screen->cell_height10() / 10, 1) == scroll.canvas_height())
                fit_to_canvas();
        }
        // Changed canvas parts reach the texture.
        if (renderer) upload();
        need_render = true;
    }
};

// The title is copied before open() shows the window, and key and pause handlers are wired to the
// reader and feeder.
SdlHost::SdlHost(SdlHostOptions options) : impl_(std::make_unique<Impl>(*this)), options_(std::move(options)) {
    impl_->title = options_.title;
    reader_.on_print_screen([this](keyboard::PrintScreenKind kind) { carry_out_print_screen(kind); });
    // The Pause key makes no key: the runtime pauses before its next statement.
    feeder_.on_pause([] { keyboard::request_pause(); });
    // Canvas places with a tip (a grid's headings) come from the RuntimeThread.
    set_canvas_tips_handler([this](const std::vector<CanvasTip>& tips) {
        // The tips are copied into the task; an unchanged list is ignored, so a tooltip already
        // showing stays.
        run_on_main([this, tips] {
            Impl& m = *impl_;
            if (m.canvas_tips == tips) return;
            m.canvas_tips = tips;
            m.hover_tip = -1;
            m.hide_tooltip();
        });
    });
}

// On the RuntimeThread, from the key reader: the screen or the current
// runtime window is written as a picture, a text file or a graphic.
void SdlHost::carry_out_print_screen(keyboard::PrintScreenKind kind) {
    // Window 1 prints the whole screen with an empty area and zero rows; another window gives its
    // rectangle in pixels and in cells.
    TextScreen* screen = impl_->screen;
    if (!screen) return;
    auto canvas = screen->canvas();
    if (!canvas) return;
    const ScreenWindow& w = screen->current_window();
    PixelRect area{};
    int row = 0, column = 0, rows = 0, columns = 0;
    if (w.number != 1) {
        // Window rectangles are in tenths of pixels: left 800 with cell width 80 tenths is pixel
        // 80 and column 10.
        area = {w.rect.left / 10, w.rect.top / 10, w.rect.right / 10, w.rect.bottom / 10};
        int cw = std::max(screen->cell_width10(), 1), ch = std::max(screen->cell_height10(), 1);
        row = w.rect.top / ch, column = w.rect.left / cw;
        rows = (w.rect.bottom - w.rect.top) / ch, columns = (w.rect.right - w.rect.left) / cw;
    }
    // With a printer definition the text and graphic print screens go to the printer.
    if (printer_requests_ && kind != keyboard::PrintScreenKind::picture && kind != keyboard::PrintScreenKind::none &&
        printer_requests_(kind == keyboard::PrintScreenKind::text ? PrinterRequest::text_screen
                                                                  : PrinterRequest::graphic_screen))
        return;
    // A printer that takes the text or graphic request ends the work before any file is written.
    std::string error, written;
    switch (kind) {
    case keyboard::PrintScreenKind::picture:
        written = keyboard::save_print_screen(*canvas, area, options_.print_screen_directory, error);
        break;
    case keyboard::PrintScreenKind::text:
        written = keyboard::save_text_print_screen(*screen, row, column, rows, columns, options_.print_screen_directory,
                                                   error);
        break;
    case keyboard::PrintScreenKind::graphic:
        written = keyboard::save_graphic_print_screen(*canvas, area, options_.print_screen_directory, error);
        break;
    case keyboard::PrintScreenKind::none: return;
    }
    // A failed save is only logged.
    if (written.empty()) SDL_Log("print-screen: %s", error.c_str());
}

SdlHost::~SdlHost() {
    // The tips handler is cleared first, so no new tip task is queued for an Impl that is going.
    set_canvas_tips_handler({});
    {
        std::lock_guard lock(impl_->wake_mutex);
        // No wake is pushed from here on.
        impl_->windows_going = true;
    }
    if (impl_->texture) SDL_DestroyTexture(impl_->texture);
    impl_->free_pictures();
    if (impl_->renderer) SDL_DestroyRenderer(impl_->renderer);
    if (impl_->window) SDL_DestroyWindow(impl_->window);
    // Video is shut only when a window is still there, as run() sets window to null after quitting
    // video itself.
    if (impl_->window) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool SdlHost::open(std::string& error) {
    // Sets up SDL video on the calling thread, which becomes the main thread; on failure it
    // returns false with error set and video shut again.
    Impl& m = *impl_;
    m.main_thread = std::this_thread::get_id();
    // Software rendering for the main window.
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    // The window's pixels go straight to the window: a framebuffer kept in a
    // hidden GL texture keeps the size it had while the window is resized
    // and moved, and shows the canvas shifted under a missing menu bar.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // Touches do not turn into mouse events; finger() handles them.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");  // touches are handled as gestures
    // One close of the window is one request: no SDL_QUIT after its close event, which would be a second.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // Only a desktop display counts: SDL's console and off-screen drivers
    // would give a window that nobody sees.
    if (!std::getenv("SDL_VIDEODRIVER")) {
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        SDL_SetHint(SDL_HINT_VIDEODRIVER, wayland && *wayland ? "wayland,x11" : "x11");
    }
    // Before SDL's video: SDL keeps the handler it finds and puts it back
    // before it closes its connections, when late errors are read.
    tolerate_errors_of_gone_windows();
    // The handler for errors of gone windows is installed before SDL video, as the comment above
    // says.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = SDL_GetError();
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    // Only X11 or Wayland is accepted as a desktop display.
    if (!driver || (std::string_view(driver) != "x11" && std::string_view(driver) != "wayland")) {
        error = std::string("no desktop display (video driver ") + (driver ? driver : "none") + ")";
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    // From now on RuntimeThread setters can post wakes.
    m.event_type = SDL_RegisterEvents(1);
    int cw, ch;
    {
        std::lock_guard lock(m.stage_mutex);
        // Without a canvas yet the window starts for 640x400.
        cw = m.stage_w ? m.stage_w : 640, ch = m.stage_h ? m.stage_h : 400;
    }
    int tb = options_.menu_bar ? toolbar_height(options_.large_toolbar) : 0;
    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED, w = cw, h = ch + tb;
    // A saved rectangle is used only if at least 100x60.
    if (const auto& r = options_.saved_rect; r && r->right - r->left >= 100 && r->bottom - r->top >= 60)
        x = r->left, y = r->top, w = r->right - r->left, h = r->bottom - r->top;
    m.window = SDL_CreateWindow(options_.title.c_str(), x, y, w, h, SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN);
    if (!m.window) {
        error = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    m.renderer = SDL_CreateRenderer(m.window, -1, 0);
    if (!m.renderer) {
        error = SDL_GetError();
        SDL_DestroyWindow(m.window);
        m.window = nullptr;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    try {
        // A failed open leaves ui_font null; labels are not drawn and layouts use fixed glyph
        // sizes.
        m.ui_font = TrueTypeGlyphs::open(7, 13);
    } catch (const std::exception&) {
        // Toolbar labels stay blank without a face; the window still works.
    }
    SDL_DisplayMode mode{};
    // An 8-bit display makes present map colours through the system palette.
    if (SDL_GetCurrentDisplayMode(0, &mode) == 0 && SDL_BITSPERPIXEL(mode.format) == 8) m.eight_bit = true;
    // Text input on, so SDL_TEXTINPUT events reach the feeder.
    SDL_StartTextInput();
    m.layout();
    m.remember_rect();
    return true;
}

void SdlHost::attach_screen(TextScreen* screen) {
    // A full present fills the stage with the canvas at once.
    impl_->screen = screen;
    screen->set_host(this);
    present({0, 0, screen->width(), screen->height()});
}

void SdlHost::run() {
    // Runs on the main thread until run_ended; then tears down tray, hot key, sound, auxiliary
    // windows, textures, renderer, window and video.
    Impl& m = *impl_;
    m.main_thread = std::this_thread::get_id();
    Uint32 last_tick = SDL_GetTicks();
    // Tasks queued before the loop starts run first.
    m.run_tasks();
    while (!m.run_over) {
        SDL_Event e;
        Uint32 now = SDL_GetTicks();
        // The wait reaches the next heartbeat: with last_tick 1000 and now 1060 it is 40 ms, at
        // least 1.
        int wait = int(kHeartbeatMs) - int(now - last_tick);
        if (SDL_WaitEventTimeout(&e, std::max(wait, 1))) {
            m.handle(e);
            while (SDL_PollEvent(&e)) m.handle(e);
        }
        now = SDL_GetTicks();
        if (now - last_tick >= kHeartbeatMs) {
            last_tick = now;
            m.heartbeat();
        }
        // A RuntimeThread that does not answer the close gets five seconds.
        if (m.close_now_at && now - m.close_now_at > 5000) break;
        if (m.need_render) m.render();
    }
    // The last normal rectangle is recorded while the window still exists.
    m.remember_rect();
    // From here run_on_main neither queues nor waits.
    m.loop_done = true;
    {
        // Waiting RuntimeThreads see their promise broken and go on.
        std::lock_guard lock(m.task_mutex);
        // Queued tasks are dropped without running.
        m.tasks.clear();
    }
    {
        std::lock_guard lock(m.wake_mutex);
        // Set before any window is destroyed, so post_wake pushes nothing after this.
        m.windows_going = true;
    }
    m.global_hot_key.release();
    m.tray.remove();
    m.sound.stop();
    for (auto& a : m.aux) m.destroy_aux(a);
    m.aux.clear();
    if (m.texture) SDL_DestroyTexture(m.texture), m.texture = nullptr;
    m.free_pictures();
    if (m.renderer) SDL_DestroyRenderer(m.renderer), m.renderer = nullptr;
    if (m.window) SDL_DestroyWindow(m.window), m.window = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

std::optional<WindowRect> SdlHost::window_rect() const {
    // Any thread; the rectangle is copied under rect_mutex.
    std::lock_guard lock(impl_->rect_mutex);
    return impl_->last_rect;
}

void SdlHost::present(const PixelRect& changed) {
    // On the RuntimeThread: the changed part of the canvas becomes ARGB in the stage under
    // stage_mutex, then one wake is posted.
    Impl& m = *impl_;
    if (!m.screen) return;
    auto canvas = m.screen->canvas();
    if (!canvas) return;
    {
        std::lock_guard lock(m.stage_mutex);
        int w = canvas->width(), h = canvas->height();
        PixelRect r = changed;
        // A new canvas size resets the stage to opaque black and converts the whole canvas.
        if (w != m.stage_w || h != m.stage_h) {
            m.stage.assign(std::size_t(w) * h, 0xFF000000u);
            m.stage_w = w, m.stage_h = h;
            r = {0, 0, w, h};
        }
        // Clipped to the canvas; an empty result posts no wake.
        r = canvas->clip(r);
        if (r.empty()) return;
        const auto& palette = canvas->palette();
        Uint32 colours[256];
        // On 8-bit displays every palette index maps to the system palette's nearest entry.
        if (m.eight_bit) m.system_palette = make_system_palette(palette);
        for (int i = 0; i < 256; ++i) {
            // Indexes past the palette's size are black.
            Rgb c = i < int(palette.size()) ? palette[std::size_t(i)] : Rgb{};
            if (m.eight_bit && !m.system_palette.colours.empty())
                c = m.system_palette.colours[m.system_palette.of_index[std::size_t(i)]];
            colours[i] = 0xFF000000u | Uint32(c.r) << 16 | Uint32(c.g) << 8 | c.b;
        }
        for (int y = r.top; y < r.bottom; ++y) {
            Uint32* out = m.stage.data() + std::size_t(y) * w;
            const uint8_t* row = canvas->row(y);
            for (int x = r.left; x < r.right; ++x) {
                switch (canvas->bits_per_pixel()) {
                case 8: out[x] = colours[row[x]]; break;
                // Two pixels per byte, high nibble first: x=5 reads the low nibble of byte 2.
                case 4: out[x] = colours[(x & 1) ? row[x / 2] & 0x0F : row[x / 2] >> 4]; break;
                // Other depths are three bytes per pixel in blue, green, red order.
                default: out[x] = 0xFF000000u | Uint32(row[x * 3 + 2]) << 16 | Uint32(row[x * 3 + 1]) << 8 | row[x * 3];
                }
            }
        }
        m.dirty = unite(m.dirty, r);
    }
    if (m.event_type) m.post_wake();
}

// Cell sizes come from tenths and are at least 1 pixel: 75 tenths give 7.
void SdlHost::set_caret(int row, int column) {
    Impl& m = *impl_;
    if (m.screen) {
        m.cell_w = std::max(m.screen->cell_width10() / 10, 1);
        m.cell_h = std::max(m.screen->cell_height10() / 10, 1);
    }
    m.caret_row = row;
    m.caret_column = column;
    if (m.event_type) m.post_wake();
}

void SdlHost::set_caret_shape(int shape) {
    impl_->caret_shape = shape;
    if (impl_->event_type) impl_->post_wake();
}

void SdlHost::set_title(std::string_view utf8) {
    {
        std::lock_guard lock(impl_->title_mutex);
        impl_->title = utf8;
        impl_->title_changed = true;
    }
    if (impl_->event_type) impl_->post_wake();
}

// Runs on the calling thread and waits for the main thread to try the tone.
void SdlHost::beep() {
    // A short tone; without an audio device the terminal's bell is the nearest thing a desktop offers.
    if (!play_tone(880, 120)) std::fputc('\a', stderr);
}

bool SdlHost::play_tone(int hertz, int milliseconds) {
    bool played = false;
    // The tone is played on the main thread; played stays false if the loop has ended.
    run_on_main([&] { played = impl_->sound.tone(hertz, milliseconds); });
    return played;
}

bool SdlHost::play_wave(const std::string& linux_path) {
    bool played = false;
    run_on_main([&] { played = impl_->sound.play_wave(linux_path); });
    return played;
}

int SdlHost::serve_close_request(bool to_waiting_tool) {
    // On the RuntimeThread: returns a key for the tool, 0, or throws EndOfRun when the user agrees
    // to close or the input was interrupted.
    Impl& m = *impl_;
    if (m.close_asked.exchange(false)) {
        // A close that came while no tool was active yet goes to the tool
        // that waits for a key now, never past its question.
        if (int key = to_waiting_tool ? close_key_of_tool(active_tool_) : 0) {
            // A tool waiting for a key gets the close key, and the close rules learn that no close
            // happened.
            run_on_main([&m] { m.close.answered(false); });
            return key;
        }
        // The second button is the default, so Enter keeps the program running.
        MessageAnswer a = message_box(options_.title, "Ukončit program?", MessageButtons::yes_no,
                                      MessageIcon::question, 2);
        bool close = a == MessageAnswer::yes;
        // The answer goes back to the close rules on the main thread.
        run_on_main([&m, close] { m.close.answered(close); });
        if (close) throw EndOfRun(kExitNormal);
    }
    if (input_.interrupted()) throw EndOfRun(kExitNormal);
    return 0;
}

bool SdlHost::idle(int milliseconds) {
    using Clock = std::chrono::steady_clock;
    // Negative times count as 0.
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(std::max(milliseconds, 0));
    for (;;) {
        // A close request is served on each turn and may throw EndOfRun.
        serve_close_request(false);
        if (reader_.has_pending() || input_.queue().peek() != 0) return true;
        Clock::time_point now = Clock::now();
        if (now >= until) return false;
        // One millisecond more, so the wait does not end just before the deadline.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now) + std::chrono::milliseconds(1);
        // No wait is longer than the queue's heartbeat, so close requests and waiting tasks are
        // checked regularly.
        input_.queue().wait(std::min(left, std::chrono::milliseconds(QueuedKeyInput::kHeartbeat)));
        if (waiting_task_) waiting_task_();
    }
}

void SdlHost::set_key_mode(KeyMode mode, bool on) {
    switch (mode) {
    case KeyMode::editing_tool: reader_.set_editing_tool(on); break;
    case KeyMode::line_editing: reader_.set_line_editing(on); break;
    case KeyMode::keypad_specials: reader_.set_keypad_specials(on); break;
    }
}

KeyCode SdlHost::wait_key(std::string_view, bool at_command_line) {
    // At "TI:" Ctrl+C is the key that ends the program (the hint line says so).
    reader_.set_waiting_for_break(at_command_line);
    // Restore resets break waiting however the loop ends, an exception included.
    struct Restore {
        keyboard::KeyReader& reader;
        ~Restore() { reader.set_waiting_for_break(false); }
    } restore{reader_};
    for (;;) {
        if (int key = serve_close_request(true)) return key;
        // Kind 1 from the feeder is a text print screen, any other a graphic one.
        if (int kind = feeder_.take_print_screen_kind(); kind >= 0)
            reader_.request_print_screen(kind == 1 ? keyboard::PrintScreenKind::text : keyboard::PrintScreenKind::graphic);
        // exchange takes each request once.
        if (int request = screen_keyboard_request_.exchange(0)) open_screen_keyboard(request == 1);
        if (int item = printer_item_.exchange(0); item && printer_requests_)
            printer_requests_(item == kPrinterSetup      ? PrinterRequest::setup
                              : item == kPrintParameters ? PrinterRequest::parameters
                                                         : PrinterRequest::test);
        if (int code = reader_.read_key()) {
            // The on-screen keyboard may turn a code into 0, and waiting goes on.
            if (screen_keyboard_) code = screen_keyboard_key(code);
            if (code) return code;
            continue;
        }
        input_.queue().wait(QueuedKeyInput::kHeartbeat);
        if (waiting_task_) waiting_task_();
    }
}

KeyCode SdlHost::poll_key() {
    // Same keyboard translation as wait_key, without waiting.
    int code = reader_.read_key();
    return code && screen_keyboard_ ? screen_keyboard_key(code) : code;
}

bool SdlHost::type_keys(const KeyCode* codes, std::size_t count) {
    // Injection stops when pending keys plus new ones reach the queue's capacity; zeros are
    // skipped, the rest is dropped, and true is returned either way.
    constexpr std::size_t kCapacity = KeyQueue::kSlots - 1;  // as many as a full queue holds
    std::vector<int> keys;
    for (std::size_t i = 0; i < count && reader_.pending_count() + keys.size() < kCapacity; ++i)
        if (codes[i] != 0) keys.push_back(codes[i]);
    reader_.inject(keys);
    return true;
}

MessageAnswer SdlHost::message_box(std::string_view caption, std::string_view text, MessageButtons buttons,
                                   MessageIcon, int default_button) {
    // Copies live until run_on_main returns, as the task reads them by reference.
    std::string caption_s(caption), text_s(text);
    // No box shown is no answer (0), never the first button: "Ano" to "Ukončit program?" would close.
    MessageAnswer result{0};
    // Drawn in the window, centred on what the user sees of it, and modal:
    // a desktop's own box would open where its helper puts it (SDL places it
    // at twice the window's offset) while the keys meant for it reached the
    // window behind.
    run_on_main([&] {
        // MessageIcon is not used by the drawn box.
        DrawnMessageBox drawn(caption_s, text_s, buttons, default_button);
        if (auto answer = impl_->run_drawn_box(drawn)) result = *answer;
        impl_->need_render = true;
    });
    return result;
}

std::optional<std::string> SdlHost::clipboard_text() {
    std::optional<std::string> text;
    run_on_main([&] {
        // SDL's clipboard string must be freed with SDL_free.
        if (char* t = SDL_GetClipboardText()) {
            text = std::string(t);
            SDL_free(t);
        }
    });
    return text;
}

bool SdlHost::set_clipboard_text(std::string_view utf8) {
    bool ok = false;
    std::string copy(utf8);
    run_on_main([&] { ok = SDL_SetClipboardText(copy.c_str()) == 0; });
    return ok;
}

bool SdlHost::set_clipboard_rtf(std::string_view utf8, std::string_view rtf) {
    // Both forms through X11 where it is there; SDL's clipboard alone carries the text only.
    if (impl_->clipboard_offer.offer(std::string(utf8), std::string(rtf))) return true;
    // Without the X11 offer, the plain text goes to SDL's clipboard.
    return set_clipboard_text(utf8);
}

int SdlHost::popup_menu(const std::vector<std::string>& entries, int x, int y) {
    int result = 0;
    // 0 also when the window was closed or the loop has ended.
    run_on_main([&] { result = impl_->run_popup_menu(entries, x, y).value_or(0); });
    return result;
}

bool SdlHost::run_on_main(const std::function<void()>& f) {
    Impl& m = *impl_;
    // On the main thread, or before open() and run() set it, f runs at once.
    if (std::this_thread::get_id() == m.main_thread || m.main_thread == std::thread::id()) {
        f();
        return true;
    }
    // After the loop no task runs, so f is not called and false is returned.
    if (m.loop_done) return false;
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    {
        std::lock_guard lock(m.task_mutex);
        // f is captured by reference: it lives while this call waits, and a task left behind when
        // waiting stops is dropped uncalled.
        m.tasks.push_back([&f, done] {
            try {
                f();
                done->set_value();
            } catch (...) {
                // An exception of f is carried to the waiting caller.
                done->set_exception(std::current_exception());
            }
        });
    }
    m.post_wake();
    // Once the main loop has ended no task runs any more (the main thread
    // itself set the flag, so none is running): stop waiting. The task that
    // refers to `f` is then dropped without being called.
    while (future.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready)
        if (m.loop_done && future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
    future.get();  // an exception of `f` reaches the caller
    return true;
}

void SdlHost::run_ended(int) {
    // run() ends its loop at the next turn.
    impl_->run_over = true;
    if (impl_->event_type) impl_->post_wake();
}

// Ends a key wait the same way close_now does.
void SdlHost::interrupt() { input_.interrupt(); }

void SdlHost::set_mouse_pointer(int index) {
    run_on_main([this, index] {
        // Indexes 0 to 12 choose a system cursor; index 5 hides the pointer.
        static const SDL_SystemCursor kCursors[] = {
            SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_SIZEALL,  SDL_SYSTEM_CURSOR_ARROW,
            SDL_SYSTEM_CURSOR_WAIT,     SDL_SYSTEM_CURSOR_HAND,     SDL_SYSTEM_CURSOR_ARROW,
            SDL_SYSTEM_CURSOR_SIZEWE,   SDL_SYSTEM_CURSOR_CROSSHAIR, SDL_SYSTEM_CURSOR_SIZENESW,
            SDL_SYSTEM_CURSOR_SIZENWSE, SDL_SYSTEM_CURSOR_SIZENS,   SDL_SYSTEM_CURSOR_SIZEALL,
            SDL_SYSTEM_CURSOR_ARROW,
        };
        if (index < 0 || index > 12 || !impl_->window) return;
        SDL_ShowCursor(index == 5 ? SDL_DISABLE : SDL_ENABLE);  // 5: the empty pointer
        // Each cursor is created once and kept for the process.
        static SDL_Cursor* made[13] = {};
        if (!made[index]) made[index] = SDL_CreateSystemCursor(kCursors[index]);
        if (made[index]) SDL_SetCursor(made[index]);
    });
}

void SdlHost::show_caret() {
    // Scrolls the caret's cell into view on the main thread.
    run_on_main([this] {
        Impl& m = *impl_;
        m.scroll.show_cell(m.caret_column * m.cell_w, m.caret_row * m.cell_h, m.cell_w, m.cell_h);
        m.need_render = true;
    });
}

int SdlHost::query(HostQuery what) {
    switch (what) {
    case HostQuery::mouse_buttons: return int(feeder_.mouse_buttons());
    // take_entry and peek_entry give only the low 16 bits of a queue entry.
    case HostQuery::take_entry: return int(input_.queue().take() & 0xFFFFu);
    case HostQuery::peek_entry: {
        // Injected keys come first unless a break overtakes them (it discards them).
        std::uint32_t queued = input_.queue().peek();
        // A break key takes precedence over injected keys.
        if (queued != std::uint32_t(KeyQueue::kBreakKey) && reader_.has_pending()) return reader_.next_pending();
        return int(queued & 0xFFFFu);
    }
    case HostQuery::key_state: return int(feeder_.key_state());
    }
    return 0;
}

MouseEvent SdlHost::last_mouse_event() {
    std::lock_guard lock(impl_->mouse_mutex);
    return impl_->last_mouse;
}

std::string SdlHost::keyboard_layout_name() {
    // First non-empty of LC_ALL, LC_CTYPE and LANG, up to the dot: cs_CZ.UTF-8 gives cs_CZ; "C"
    // when none is set.
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"})
        if (const char* v = std::getenv(name); v && *v) return std::string(v).substr(0, std::string(v).find('.'));
    return "C";
}

int SdlHost::system_metric(int metric) {
    // Metric 0 is display 0's width, 1 its height, anything else 0.
    int answer = 0;
    run_on_main([&] {
        SDL_DisplayMode mode{};
        if (SDL_GetCurrentDisplayMode(0, &mode) != 0) return;
        if (metric == 0) answer = mode.w;
        if (metric == 1) answer = mode.h;
    });
    return answer;
}

void SdlHost::on_close_now(std::function<void()> f) { impl_->on_close_now = std::move(f); }

void SdlHost::apply_settings(const WindowSettings& settings) {
    // Options change on the main thread; a new alternative-toolbar choice forces the pictures to
    // load again.
    run_on_main([this, settings] {
        Impl& m = *impl_;
        // The strip height before, to grow or shrink the window by the difference: from 0 to 30, a
        // 400-pixel window becomes 430.
        const int bar_before = m.toolbar_h;
        options_.menu_bar = settings.menu_bar;
        options_.graphic_mode = settings.graphic_mode;
        options_.large_toolbar = settings.large_toolbar;
        if (options_.alternative_toolbar != settings.alternative_toolbar) {
            options_.alternative_toolbar = settings.alternative_toolbar;
            m.pictures_loaded = false;
        }
        if (!m.window) return;
        bool resized;
        {
            std::lock_guard lock(m.stage_mutex);
            resized = m.stage_w != m.scroll.canvas_width() || m.stage_h != m.scroll.canvas_height();
        }
        m.layout();
        // A screen that came meanwhile is fitted as the heartbeat would have done (the layout took its size).
        if (resized) {
            // A canvas that changed size meanwhile is fitted instead, which sizes for the new
            // strip anyway.
            m.fit_to_canvas();
            return;
        }
        // The canvas keeps its room: the window grows or shrinks with the bar.
        if (m.toolbar_h != bar_before && !(SDL_GetWindowFlags(m.window) & SDL_WINDOW_MAXIMIZED)) {
            int w, h;
            SDL_GetWindowSize(m.window, &w, &h);
            SDL_SetWindowSize(m.window, w, std::max(h + m.toolbar_h - bar_before, 1));
            m.layout();
        }
    });
    // show_window queues its own task.
    if (settings.show != WindowShow::normal) show_window(settings.show);
}

void SdlHost::set_in_editor(bool on) {
    // The toolbar is laid out again only when the editor state really changes.
    reader_.set_editing_tool(on);  // Ctrl+C copies in the editor
    if (impl_->in_editor.exchange(on) != on) run_on_main([this] { impl_->layout(); });
    feeder_.set_wheel_mode(on ? keyboard::WheelMode::editor : keyboard::WheelMode::normal);
}

void SdlHost::set_toolbar_buttons(const std::vector<int>& indexes) {
    run_on_main([this, indexes] {
        impl_->procedure_toolbar = indexes;
        impl_->layout();
    });
}

void SdlHost::set_command_enabled(int command, bool on) {
    {
        std::lock_guard lock(impl_->flags_mutex);
        // Read on the main thread at the next render or toolbar click.
        impl_->flags.set(command, on);
    }
    if (impl_->event_type) impl_->post_wake();
}

void SdlHost::palette_changed() {
    // A palette change repaints every pixel.
    if (impl_->screen) present({0, 0, impl_->screen->width(), impl_->screen->height()});
}

void SdlHost::canvas_size_changed() {
    // The stage takes the new size before the fit reads it.
    if (impl_->screen) present({0, 0, impl_->screen->width(), impl_->screen->height()});
    run_on_main([this] {
        impl_->fitted_w = impl_->fitted_h = -1;  // fit even when the size is the one fitted last
        impl_->placed = false;
        impl_->fit_to_canvas();
    });
}

void SdlHost::fit_window(const PixelRect& area) {
    // The window is sized to the area plus the strip and scrolled to its top-left corner.
    run_on_main([this, area] {
        Impl& m = *impl_;
        if (!m.window || area.empty()) return;
        SDL_RestoreWindow(m.window);
        SDL_SetWindowSize(m.window, area.right - area.left, area.bottom - area.top + m.toolbar_h);
        m.layout();
        m.scroll.drag(0, area.left);
        m.scroll.drag(1, area.top);
        m.need_render = true;
    });
}

void SdlHost::remove_scroll_bars() {
    // The window takes the canvas size plus the strip so no scroll bar is needed, unless filled or
    // maximized.
    run_on_main([this] {
        Impl& m = *impl_;
        if (!m.window) return;
        int w, h;
        {
            std::lock_guard lock(m.stage_mutex);
            w = m.stage_w, h = m.stage_h;
        }
        if (w && h && !m.filled && !(SDL_GetWindowFlags(m.window) & SDL_WINDOW_MAXIMIZED))
            SDL_SetWindowSize(m.window, w, h + m.toolbar_h);
        m.layout();
    });
}

void SdlHost::show_window(WindowShow how) {
    run_on_main([this, how] {
        // Normal undoes a fill by the host itself; maximized asks the window manager, or fills the
        // display's usable area when none runs.
        SDL_Window* w = impl_->window;
        if (!w) return;
        Impl& m = *impl_;
        switch (how) {
        case WindowShow::normal:
            SDL_ShowWindow(w);
            SDL_RestoreWindow(w);
            if (m.filled) {
                m.filled = false;
                SDL_SetWindowPosition(w, m.before_fill.x, m.before_fill.y);
                SDL_SetWindowSize(w, m.before_fill.w, m.before_fill.h);
                m.layout();
            }
            SDL_RaiseWindow(w);
            break;
        case WindowShow::minimized: SDL_MinimizeWindow(w); break;
        case WindowShow::maximized: {
            SDL_ShowWindow(w);
            SDL_Rect area;
            // A running window manager, or no usable bounds, leaves the maximize to SDL.
            if (window_manager_runs(w) || SDL_GetDisplayUsableBounds(std::max(SDL_GetWindowDisplayIndex(w), 0), &area) != 0) {
                SDL_MaximizeWindow(w);
                break;
            }
            // Nobody carries out the request: the window fills the display itself.
            if (!m.filled) {
                // The place before is saved only on the first fill, so a second fill keeps it.
                SDL_GetWindowPosition(w, &m.before_fill.x, &m.before_fill.y);
                SDL_GetWindowSize(w, &m.before_fill.w, &m.before_fill.h);
                m.filled = true;
            }
            SDL_SetWindowPosition(w, area.x, area.y);
            SDL_SetWindowSize(w, area.w, area.h);
            m.layout();
            break;
        }
        }
        impl_->need_render = true;
    });
}

bool SdlHost::move_pointer(int x10, int y10) {
    // Canvas tenths become window pixels: x10 1000 with scroll 20 and scale 1 is pixel 80 past the
    // placement.
    bool moved = false;
    run_on_main([&] {
        Impl& m = *impl_;
        if (!m.window) return;
        CanvasPlacement p = m.placement();
        SDL_WarpMouseInWindow(m.window, p.x + (x10 / 10 - m.scroll.x()) * p.scale,
                              m.toolbar_h + p.y + (y10 / 10 - m.scroll.y()) * p.scale);
        moved = true;
    });
    return moved;
}

void SdlHost::place_window(int x, int y, int w, int h) {
    // Positive sizes set the canvas area plus the strip and mark the window placed, so later
    // canvas fits leave it; otherwise it only moves.
    run_on_main([&] {
        Impl& m = *impl_;
        if (!m.window) return;
        SDL_RestoreWindow(m.window);
        m.filled = false;
        if (w > 0 && h > 0) {
            SDL_SetWindowSize(m.window, w, h + m.toolbar_h);
            m.placed = true;
        }
        SDL_SetWindowPosition(m.window, x, y);
        m.need_render = true;
    });
}

bool SdlHost::set_window_icon(const std::string& linux_path) {
    // Only BMP files load; false when the window is missing or loading fails.
    bool set = false;
    run_on_main([&] {
        if (!impl_->window) return;
        SDL_Surface* icon = SDL_LoadBMP(linux_path.c_str());
        if (!icon) return;
        SDL_SetWindowIcon(impl_->window, icon);
        SDL_FreeSurface(icon);
        set = true;
    });
    return set;
}

void SdlHost::with_painting_stopped(const std::function<void()>& change) {
    // The change runs on the main thread between two paints while the loop exists, otherwise on
    // the caller's thread; a full present follows either way.
    Impl& m = *impl_;
    bool ran = false;
    // The main thread runs the change between two paints; the RuntimeThread waits meanwhile.
    if (m.event_type && !m.loop_done) run_on_main([&] {
        change();
        ran = true;
    });
    if (!ran) change();
    if (m.screen) present({0, 0, m.screen->width(), m.screen->height()});
}

void SdlHost::drain_keys() {
    // Queued entries and injected keys are both dropped.
    input_.queue().clear();
    while (reader_.has_pending()) reader_.read_key();
}

void SdlHost::show_menu_bar(const std::vector<HostMenuItem>& items) {
    // The bar replaces the toolbar; list, keyboard mode and hover start fresh.
    run_on_main([this, items] {
        Impl& m = *impl_;
        m.menu_items = items;
        m.menu_shown = true;
        m.close_dropdown();
        m.bar_keys.leave();
        m.hover_item = -1;
        m.hide_tooltip();
        if (m.window) m.layout();
    });
}

void SdlHost::remove_menu_bar() {
    // The toolbar comes back at the next layout.
    run_on_main([this] {
        Impl& m = *impl_;
        m.close_dropdown();
        m.bar_keys.leave();
        m.menu_shown = false;
        m.menu_items.clear();
        m.hover_item = -1;
        m.hide_tooltip();
        if (m.window) m.layout();
    });
}

void SdlHost::hide_tooltip() {
    // Runs the Impl's hide on the main thread.
    run_on_main([this] { impl_->hide_tooltip(); });
}


void SdlHost::set_download_indicator(bool on) {
    // Drawn by render; the wake makes it appear.
    impl_->download_on = on;
    if (impl_->event_type) impl_->post_wake();
}

bool SdlHost::register_hot_key(int key) {
    // Global on X11; elsewhere (Wayland) only while the window has the focus.
    run_on_main([&] {
        // Grabbed on the main thread; elsewhere only hot_key works, through window key events.
        if (impl_->window) impl_->global_hot_key.grab(impl_->window, key);
    });
    // key 0 clears the hot key and returns false.
    impl_->hot_key = key;  // the key still reaches the focused window as a key event
    return key != 0;
}

bool SdlHost::hide_to_tray(std::string_view tooltip) {
    // true is returned whether the tray icon or the task bar fallback was used.
    std::string tip(tooltip);
    run_on_main([this, tip] {
        Impl& m = *impl_;
        if (!m.window || m.in_tray) return;
        m.in_tray = true;
        if (m.tray.show(m.window, tip)) {
            SDL_HideWindow(m.window);
            return;
        }
        // No notification area: the window goes to the task bar, titled with the tooltip.
        m.title_before_tray = SDL_GetWindowTitle(m.window);
        if (!tip.empty()) SDL_SetWindowTitle(m.window, tip.c_str());
        SDL_MinimizeWindow(m.window);
    });
    return true;
}

void SdlHost::restore_from_tray() {
    run_on_main([this] { impl_->leave_tray(); });
}

bool SdlHost::tray_icon_shown() const { return impl_->tray.shown(); }
unsigned long SdlHost::tray_icon_window() const { return impl_->tray.icon_window(); }

int SdlHost::open_aux_window(std::string_view title, std::shared_ptr<const Canvas> canvas) {
    // No canvas, no window; an empty title takes the current title or the option's title.
    if (!canvas) return 0;
    std::string name(title);
    if (name.empty()) {
        std::lock_guard lock(impl_->title_mutex);
        name = impl_->title.empty() ? options_.title : impl_->title;
    }
    int number = 0;
    run_on_main([&] {
        Impl& m = *impl_;
        if (!m.window) return;
        Impl::Aux a{};
        // The window starts at the canvas size and shows it at once through refresh_aux.
        a.window = SDL_CreateWindow(name.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, canvas->width(),
                                    canvas->height(), SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
        if (!a.window) return;
        a.renderer = SDL_CreateRenderer(a.window, -1, 0);
        if (!a.renderer) {
            SDL_DestroyWindow(a.window);
            return;
        }
        // This copy of the shared pointer keeps the window alive; when the runtime drops its own,
        // refresh_aux closes the window.
        a.canvas = canvas;
        a.number = number = m.next_aux++;
        m.aux.push_back(a);
        m.refresh_aux();
    });
    return number;
}

void SdlHost::close_aux_window(int number) {
    // An unknown number does nothing.
    run_on_main([this, number] {
        Impl& m = *impl_;
        for (auto it = m.aux.begin(); it != m.aux.end(); ++it)
            if (it->number == number) {
                m.destroy_aux(*it);
                m.aux.erase(it);
                break;
            }
    });
}

// --- on-screen keyboards -------------------------------------------------------

void SdlHost::open_screen_keyboard(bool text) {
    // Never once a physical key was seen; an open keyboard is replaced, and the drawn window
    // handle is kept for redraws.
    TextScreen* screen = impl_->screen;
    if (!screen || feeder_.physical_key_seen()) return;
    close_screen_keyboard();
    screen_keyboard_ = std::make_unique<keyboard::ScreenKeyboard>(text ? keyboard::ScreenKeyboard::text
                                                                       : keyboard::ScreenKeyboard::numeric);
    screen_keyboard_window_ = keyboard::draw_screen_keyboard(*screen, *screen_keyboard_, screen_keyboard_window_);
}

void SdlHost::close_screen_keyboard() {
    // The keyboard's screen window goes first, then its state.
    if (!screen_keyboard_) return;
    if (impl_->screen && screen_keyboard_window_) keyboard::remove_screen_keyboard(*impl_->screen, screen_keyboard_window_);
    screen_keyboard_window_ = 0;
    screen_keyboard_.reset();
}

// While an on-screen keyboard is shown, a left click on one of its keys
// gives that key; the first key of the physical keyboard puts it away for the run.
int SdlHost::screen_keyboard_key(int code) {
    // Code 423 is a click: its point in tenths becomes a cell, y10 480 with 160-tenth cells being
    // row 3; a hit gives the key, otherwise the click passes on.
    TextScreen* screen = impl_->screen;
    if (!screen) return code;
    if (code == 423) {
        int cw = std::max(screen->cell_width10(), 1), ch = std::max(screen->cell_height10(), 1);
        auto press = keyboard::press_screen_keyboard(*screen_keyboard_, screen_keyboard_window_, *screen,
                                                     mouse_y10_ / ch, mouse_x10_ / cw);
        if (press.redraw)
            screen_keyboard_window_ = keyboard::draw_screen_keyboard(*screen, *screen_keyboard_, screen_keyboard_window_);
        if (press.hit) return press.code;
        return code;
    }
    // The first physical key closes the keyboard and still passes through.
    if (feeder_.physical_key_seen()) close_screen_keyboard();
    return code;
}

}  // namespace tarvo::window
