# The hardening that Debian builds its C++ programs with (what dpkg-buildflags
# gives with hardening=+all): the strong stack protector, fortified calls of
# the C library where the compiler optimizes, errors for unsafe format
# strings, a read-only relocation table bound at start-up, and a
# position-independent executable.
#
# It is on by default, for every build type. Turn it off for a build whose
# sanitizers must see every call of the C library: the fortified forms
# (__memcpy_chk and the like) bypass their interceptors.
if(BOARDBOOK_FUZZ)
  set(boardbook_hardening_default OFF)
else()
  set(boardbook_hardening_default ON)
endif()
option(BOARDBOOK_HARDENING "Build with Debian's hardening flags"
       ${boardbook_hardening_default})

if(BOARDBOOK_HARDENING)
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)

  add_compile_options(-fstack-protector-strong -Wformat
                      -Werror=format-security)
  # _FORTIFY_SOURCE needs an optimizing build; a compiler that defines it
  # itself gets the same level as Debian's builds.
  add_compile_options(
    "$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
