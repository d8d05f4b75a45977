/*
 * Feeds scripted pointer and keyboard input into ImGui's IO, runs the page on it in frame(), and
 * keeps the trace of what was drawn in drawn_, which the lookups and cutOff() read. A record must
 * be set with use() or bareUI() before anything that runs frame(). Each frame clears and refills
 * drawn_, so a pointer or reference from a lookup is good only until the next one. Window sizes
 * come in dp and are multiplied by the scale; pointer positions are pixels. Background tasks are
 * found by comparing the threads running now with those recorded in the constructor.
 */
#include "harness.h"

#include "eventually.h"
#include "imgui_compat.h"
#include "page.h"
#include "translate.h"

#include <cfloat>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <imgui.h>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace velmo::testing {

namespace {

void setKey(int key, bool ctrl, bool shift, bool down) { imguiSetKey(key, ctrl, shift, down); }

// The kernel's name for one thread, read from its comm file. If the thread has ended meanwhile the
// file can't be read and the result is "", which matches no named thread.
std::string threadName(const std::string& taskDir) {
    std::ifstream in(taskDir + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

} // namespace

// On Linux a new thread inherits the name of the one that starts it, so threads sharing the
// caller's name count as its own. The caller itself is left out by its path. A thread that renames
// itself drops out of the set.
std::set<pid_t> threadsStartedHere() {
    const std::string self = "/proc/self/task/" + std::to_string(::gettid());
    const std::string name = threadName(self);
    std::set<pid_t> out;
    std::error_code ec;
    for (const auto& t : std::filesystem::directory_iterator("/proc/self/task", ec))
        if (t.path() != self && threadName(t.path()) == name)
            out.insert(pid_t(std::stoi(t.path().filename().string())));
    return out;
}

Harness::Harness(float scale, float widthDp, float heightDp) {
    // A sanitizer's runtime starts a thread of its own with the first thread: before the count.
    std::thread([] {}).join();
    // Whatever runs already is taken as the baseline; waitForTasks() looks only at threads that
    // are not in this set.
    before_ = threadsStartedHere();
    ctx_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
#if !VELMO_IMGUI_MODIFIER_KEYS
    // Older ImGui reads keys through a map into our own key array.
    for (int k = 0; k < ImGuiKey_COUNT; ++k)
        io.KeyMap[k] = k;
#endif
    Result<Theme> t = buildTheme(scale, pageGlyphs());
    if (!t)
        throw std::runtime_error(t.error().text());
    theme = t.value();
    applyStyle(theme);
    // The pixels go unused: asking for them makes ImGui build the font atlas, which a renderer
    // would otherwise do before the first frame.
    unsigned char* pixels;
    int tw, th;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &tw, &th);
    w_ = widthDp * scale;
    h_ = heightDp * scale;
    // ImGui's value for "no mouse", so nothing is hovered until a test moves the pointer.
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
}

Harness::~Harness() { ImGui::DestroyContext(ctx_); }

std::unique_ptr<UI> Harness::bareUI() {
    auto ui = std::make_unique<UI>();
    ui->th = &theme;
    ui->redraw = redrawHook();
    use(*ui);
    return ui;
}

void Harness::waitForTasks() {
    std::set<pid_t> running;
    const bool ended = waitUntil([&] {
        // The predicate runs again at each poll, so the set starts empty each time; what the last
        // poll left in it is the number reported on failure.
        running.clear();
        for (pid_t t : threadsStartedHere())
            if (!before_.count(t))
                running.insert(t);
        return running.empty();
    });
    if (!ended)
        ADD_FAILURE() << "waitForTasks: " << running.size() << " background task(s) still running after 10 s";
    (void)redraws.load();  // reading the count the last request wrote orders each task before the record goes
}

// Takes effect with the next frame, which passes w_ and h_ to ImGui. The scale and the fonts stay
// as they were built.
void Harness::resize(float widthDp, float heightDp) {
    w_ = widthDp * theme.scale;
    h_ = heightDp * theme.scale;
}

namespace {

// Maps the size noted in the trace back to its enum value, needed to pick the font for measuring.
// A size outside these three throws rather than being measured with the wrong font.
TextSize sizeOf(const Drawn& d) {
    for (TextSize s : {TextSize::S13, TextSize::S14, TextSize::S24})
        if (spOf(s) == d.sizeSp)
            return s;
    throw std::runtime_error("no text size of " + std::to_string(d.sizeSp) + " sp");
}

} // namespace

std::vector<std::string> Harness::cutOff() const {
    // Width in pixels of s on one line, without wrapping, in the same font the page uses for that
    // size.
    auto widthOf = [this](TextSize size, const std::string& s) {
        return theme.font(size)->CalcTextSizeA(theme.textPx(size), FLT_MAX, 0, s.data(), s.data() + s.size()).x;
    };
    std::vector<std::string> cut;
    struct Ink {
        const Drawn* d;
        float x1;  // where its widest line ends
    };
    // Texts seen so far in this frame. Each new one is compared with those before it, so a pair is
    // looked at once.
    std::vector<Ink> texts;
    for (size_t i = 0; i < drawn_.size(); ++i) {
        const Drawn& d = drawn_[i];
        if (d.text.rfind(tr("What's new"), 0) == 0)
            break;  // the list of changes scrolls: what it cuts comes into view
        if (d.kind == Drawn::Kind::Text) {
            float widest = 0;
            for (const std::string& line : d.lines)
                widest = std::max(widest, widthOf(sizeOf(d), line));
            const float apart = theme.px(4);  // texts side by side leave at least this between them
            // Two texts collide when their x ranges, widened by the gap, and their y ranges both
            // overlap. At scale 1, a text ending at x = 100 and one starting at 103 on the same
            // line are reported (103 < 104); one starting at 104 is not. The half pixel lets lines
            // stacked directly on each other pass: a box from 0 to 20 and one starting at 20 give
            // 20 < 19.5, which is false.
            for (const Ink& other : texts)
                if (d.x < other.x1 + apart && other.d->x < d.x + widest + apart && d.y < other.d->y + other.d->h - 0.5f &&
                    other.d->y < d.y + d.h - 0.5f)
                    cut.push_back("\"" + other.d->text + "\" runs into \"" + d.text + "\"");
            texts.push_back({&d, d.x + widest});
        }
        // A row chosen as a whole (a found game) draws its label as a text that wraps.
        const bool labelIsText = i + 1 < drawn_.size() && drawn_[i + 1].kind == Drawn::Kind::Text &&
                                 drawn_[i + 1].text == d.text;
        const std::string what = d.text.empty() ? "the editor" : "\"" + d.text + "\"";
        if (d.x < 0 || d.y < 0 || d.x + d.w > w_ || d.y + d.h > h_)
            cut.push_back(what + " is not wholly inside the window");
        if (d.kind == Drawn::Kind::Text) {
            for (const std::string& line : d.lines)
                if (widthOf(sizeOf(d), line) > d.w + 0.5f)
                    cut.push_back(what + ": the line \"" + line + "\" is wider than its box");
        } else if (d.kind == Drawn::Kind::Button && !labelIsText) {
            const float pad = theme.px(sizeOf(d) == TextSize::S13 ? 8 : 14);  // a small button's, a button's
            // At scale 1 a 60 px label needs 60 + 2 * 14 = 88 px in a normal button and 76 px in a
            // small one; half a pixel less is let through as rounding.
            if (widthOf(sizeOf(d), d.text) + 2 * pad > d.w + 0.5f)
                cut.push_back(what + " is narrower than its label");
        } else if (d.kind == Drawn::Kind::Editor) {
            if (widthOf(TextSize::S14, tr("Folder path")) + 2 * theme.px(10) > d.w + 0.5f)
                cut.push_back("the editor is narrower than its hint");
        }
    }
    return cut;
}

// Runs the page once on the current input and returns whether it wants another frame. The
// clipboard hooks read and write primary, so a test can set what is pasted or see what was
// offered.
bool Harness::frame() {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(w_, h_);
    io.DeltaTime = 1.f / 60;
    ImGui::NewFrame();
    Frame f;
    f.th = &theme;
    f.width = w_;
    f.height = h_;
    drawn_.clear();
    f.trace = &drawn_;
    f.setPrimary = [this](const std::string& t) { primary = t; };
    f.getPrimary = [this] { return primary; };
    const bool more = pageFrame(*ui_, f);
    ImGui::Render();
    // Cleared before a possible redraw below, so that one wheel() call doesn't scroll twice.
    io.MouseWheel = 0;
    if (!f.missing.empty()) {
        // As the window does: the atlas grows to the new characters, and the frame is drawn again.
        if (Error err = extendTheme(theme, f.missing))
            throw std::runtime_error(err.text());
        // The answer of the redrawn frame replaces this one's, and drawn_ then holds the redrawn
        // frame alone. The recursion ends with the first frame that misses no character.
        return frame();
    }
    return more;
}

// Stops after 20 frames even if the page still asks for more, so an endless animation can't hang a
// test.
void Harness::settle() {
    for (int i = 0; i < 20 && frame(); ++i) {
    }
}

// The kind isn't looked at: where a button and a text share a label, the one drawn first is
// returned. findButton() skips the others.
const Drawn* Harness::find(std::string_view text) const {
    for (const Drawn& d : drawn_)
        if (d.text == text)
            return &d;
    return nullptr;
}

const Drawn* Harness::findButton(std::string_view label) const {
    for (const Drawn& d : drawn_)
        if (d.kind == Drawn::Kind::Button && d.text == label)
            return &d;
    return nullptr;
}

const Drawn* Harness::after(std::string_view text) const {
    // Stops one short of the end so that i + 1 stays in range; a match that was drawn last has
    // nothing after it and gives null.
    for (size_t i = 0; i + 1 < drawn_.size(); ++i)
        if (drawn_[i].text == text)
            return &drawn_[i + 1];
    return nullptr;
}

namespace {

const Drawn& present(const Drawn* d, std::string_view what, std::string_view text) {
    if (!d)
        throw std::runtime_error("the last frame drew no " + std::string(what) + " \"" + std::string(text) + "\"");
    return *d;
}

} // namespace

const Drawn& Harness::text(std::string_view text) const { return present(find(text), "text", text); }
const Drawn& Harness::button(std::string_view label) const { return present(findButton(label), "button", label); }
const Drawn& Harness::valueAfter(std::string_view text) const {
    return present(after(text), "text after", text);
}

void Harness::moveTo(float x, float y) {
    ImGui::GetIO().MousePos = ImVec2(x, y);
    frame();
}

bool Harness::click(std::string_view label) {
    const Drawn* b = findButton(label);
    if (!b)
        return false;
    // The centre is worked out before moveTo(), whose frame clears the list b points into.
    float x = b->x + b->w / 2, y = b->y + b->h / 2;
    moveTo(x, y);
    // Press and release get a frame each, because ImGui compares the button's state from frame to
    // frame and would miss both within one.
    ImGui::GetIO().MouseDown[0] = true;
    frame();
    ImGui::GetIO().MouseDown[0] = false;
    frame();
    frame();  // the event phase takes the click
    return true;
}

void Harness::clickEditor() {
    for (const Drawn& d : drawn_) {
        if (d.kind != Drawn::Kind::Editor)
            continue;
        moveTo(d.x + d.w - 4, d.y + d.h / 2);
        ImGui::GetIO().MouseDown[0] = true;
        frame();
        ImGui::GetIO().MouseDown[0] = false;
        frame();
        // The loop must end here: the frames above have refilled the list it walks.
        return;
    }
    throw std::runtime_error("no editor drawn");
}

// Enters the text one character at a time, as a keyboard would. The first byte gives the length:
// 0xC3 starts two bytes, 0xE6 three, 0xF0 four. substr() stops at the end of the text if the last
// character is cut short.
void Harness::type(std::string_view utf8) {
    for (size_t i = 0; i < utf8.size();) {
        size_t n = 1;
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c >= 0xF0) n = 4;
        else if (c >= 0xE0) n = 3;
        else if (c >= 0xC0) n = 2;
        std::string one(utf8.substr(i, n));
        ImGui::GetIO().AddInputCharactersUTF8(one.c_str());
        frame();
        frame();  // the change event is taken in the next event phase
        i += n;
    }
}

std::string Harness::ring() const {
    for (const Drawn& d : drawn_)
        if (d.kind == Drawn::Kind::Ring)
            return d.text;
    return "";
}

void Harness::keyDown(int key) {
    setKey(key, false, false, true);
    frame();
}

// Runs no frame; the release is seen by whichever frame comes next.
void Harness::keyUp(int key) { setKey(key, false, false, false); }

void Harness::press(int key, bool ctrl, bool shift) {
    setKey(key, ctrl, shift, true);
    frame();
    setKey(key, ctrl, shift, false);
    frame();
    frame();
}

void Harness::wheel(float x, float y, float notches) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(x, y);
    io.MouseWheel = notches;
    frame();
}

void Harness::drag(float x0, float y0, float x1, float y1) {
    moveTo(x0, y0);
    ImGuiIO& io = ImGui::GetIO();
    io.MouseDown[0] = true;
    frame();
    // A stop halfway gives the page a frame with the pointer moving while the button is held,
    // before the frame at the end point.
    moveTo((x0 + x1) / 2, (y0 + y1) / 2);
    moveTo(x1, y1);
    io.MouseDown[0] = false;
    frame();
}

// Bypasses pageFrame(), so no record is needed, but the atlas isn't extended for missing
// characters and the primary selection hooks stay unset. The result refers to drawn_ and changes
// with the next frame.
const std::vector<Drawn>& Harness::frameWith(const Widget& w, float widthPx) {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(w_, h_);
    io.DeltaTime = 1.f / 60;
    ImGui::NewFrame();
    ImGui::Begin("widget", nullptr, ImGuiWindowFlags_NoDecoration);
    Frame f;
    f.th = &theme;
    f.width = w_;
    f.height = h_;
    f.dl = ImGui::GetWindowDrawList();
    drawn_.clear();
    f.trace = &drawn_;
    w(Ctx{&f, {0, 0}, {0, 0}, {widthPx, h_}, true, false});
    ImGui::End();
    ImGui::Render();
    return drawn_;
}

bool Harness::waitFor(const std::function<bool(UI&)>& pred) {
    return waitUntil([&] {
        // The lock is held only during one look, leaving tasks free to change the record between
        // polls. pred must not lock mu itself, as a std::mutex can't be taken twice by one thread.
        std::lock_guard<std::mutex> lk(ui_->mu);
        return pred(*ui_);
    });
}

bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds bound) {
    return eventually(pred, bound, std::chrono::milliseconds(5));
}

} // namespace velmo::testing
