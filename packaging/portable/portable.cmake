# The portable build (tools/portable.sh): a program that runs from its own
# folder on any x86_64 desktop Linux with glibc 2.35 or newer. Here, what is
# linked in: the C++ runtime (Debian 12's libstdc++.so.6 needs glibc 2.36), and
# the libraries only this program uses where Debian ships them static (pixman,
# yaml-cpp, stb). The shared libraries that come along are chosen and copied by
# packaging/portable/bundle.sh; packaging/portable/libraries.txt says why.
add_link_options(-static-libstdc++ -static-libgcc)
# pkg_check_modules keeps each library it found in pkgcfg_lib_<PREFIX>_<name>
# and looks no further when that is set: point those at the static archives.
foreach(entry PIXMAN:pixman-1 YAMLCPP:yaml-cpp IMGUI:stb)
  string(REPLACE ":" ";" entry ${entry})
  list(GET entry 0 prefix)
  list(GET entry 1 name)
  find_library(VELMO_STATIC_${name} NAMES lib${name}.a REQUIRED)
  set(pkgcfg_lib_${prefix}_${name} ${VELMO_STATIC_${name}} CACHE FILEPATH "static, for the portable folder" FORCE)
endforeach()
# Linked into every program of this build ahead of the C library: asked for
# from the start, so the link takes it from here, not from glibc 2.36.
add_library(velmo_glibc_floor STATIC ${CMAKE_CURRENT_LIST_DIR}/arc4random.c)
link_libraries(velmo_glibc_floor)
add_link_options(LINKER:--undefined=arc4random)
# The bundled libraries sit in lib/ beside the program. DT_RPATH, not RUNPATH:
# it serves the bundled libraries' own dependencies too (they carry no path of
# their own), and it comes before LD_LIBRARY_PATH, which launchers such as
# Steam's runtime set to libraries of their own.
set(CMAKE_BUILD_WITH_INSTALL_RPATH ON)
set(CMAKE_INSTALL_RPATH "$ORIGIN/lib")
add_link_options(LINKER:--disable-new-dtags)
