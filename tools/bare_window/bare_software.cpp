// A bare SDL2 program on SDL's software renderer (no GL library): one window
// of the installer's size and one cleared frame. The second baseline of the
// window benchmark. Built with VELMO_BARE_THEN_ASK set to the service's
// host, it then does what the installer's first check costs any program:
// opens libcurl as the installer does, sets it up and asks the service once.
#include <SDL.h>

#ifdef VELMO_BARE_THEN_ASK
#include <curl/curl.h>
#include <dlfcn.h>

namespace {

void askTheService() {
    void* lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return;
    auto init = reinterpret_cast<CURLcode (*)(long)>(dlsym(lib, "curl_global_init"));
    auto easy = reinterpret_cast<CURL* (*)()>(dlsym(lib, "curl_easy_init"));
    auto setopt = reinterpret_cast<CURLcode (*)(CURL*, CURLoption, ...)>(dlsym(lib, "curl_easy_setopt"));
    auto perform = reinterpret_cast<CURLcode (*)(CURL*)>(dlsym(lib, "curl_easy_perform"));
    auto cleanup = reinterpret_cast<void (*)(CURL*)>(dlsym(lib, "curl_easy_cleanup"));
    if (!init || !easy || !setopt || !perform || !cleanup || init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        return;
    if (CURL* c = easy()) {
        setopt(c, CURLOPT_URL, "https://" VELMO_BARE_THEN_ASK "/api/v4/projects/velmo%2Fvelmo-ui/repository/commits");
        setopt(c, CURLOPT_TIMEOUT, 10L);
        perform(c);
        cleanup(c);
    }
}

} // namespace
#endif

int main() {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        return 1;
    SDL_Window* w = SDL_CreateWindow("bare", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 560, 660,
                                     SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!w)
        return 1;
    SDL_Renderer* r = SDL_CreateRenderer(w, -1, SDL_RENDERER_SOFTWARE);
    if (!r)
        return 1;
    bool drawn = false;
    SDL_Event e;
    while (SDL_WaitEvent(&e)) {
        if (e.type == SDL_QUIT)
            break;
        if (!drawn || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED)) {
            SDL_SetRenderDrawColor(r, 0x11, 0x11, 0x11, 255);
            SDL_RenderClear(r);
            SDL_RenderPresent(r);
#ifdef VELMO_BARE_THEN_ASK
            if (!drawn)
                askTheService();
#endif
            drawn = true;
        }
    }
    SDL_DestroyRenderer(r);
    SDL_DestroyWindow(w);
    SDL_Quit();
    return 0;
}
