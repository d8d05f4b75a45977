// A bare SDL2 + OpenGL ES 3 program: one window of the installer's size and
// one cleared frame. The baseline for the window benchmark.
#include <SDL.h>
#include <SDL_opengl.h>

// Opens a 560 by 660 window with an OpenGL ES 3.0 context, paints it dark grey, then sleeps in
// SDL_WaitEvent until a quit event, repainting only when exposed.
int main() {
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        return 1;
    // The context attributes must be set before SDL_CreateWindow, which uses them to choose the
    // window's pixel format.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_Window* w = SDL_CreateWindow("bare", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 560, 660,
                                     SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!w)
        return 1;
    SDL_GLContext gl = SDL_GL_CreateContext(w);
    if (!gl)
        return 1;
    bool drawn = false;
    SDL_Event e;
    while (SDL_WaitEvent(&e)) {
        if (e.type == SDL_QUIT)
            break;
        // The first event that is not a quit draws the frame, whatever its type.
        if (!drawn || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED)) {
            glClearColor(0x11 / 255.f, 0x11 / 255.f, 0x11 / 255.f, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            SDL_GL_SwapWindow(w);
            drawn = true;
        }
    }
    SDL_GL_DeleteContext(gl);
    SDL_DestroyWindow(w);
    SDL_Quit();
    return 0;
}
