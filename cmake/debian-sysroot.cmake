# Cross-building for another Debian architecture against a root of that architecture's packages,
# so that the build machine's own packages stay as they are (its libraries and the target's are
# not co-installable):
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/debian-sysroot.cmake -DROIPVOX_DEB_ARCHITECTURE=arm64 \
#         -DROIPVOX_SYSROOT=build/sysroot-arm64 ...
# needs the machine's g++-TRIPLET (a cross compiler, a package of the machine's own architecture)
# and a root holding qt6-base-dev, qt6-serialport-dev, libgensio-dev and libgl-dev of the target's
# (./dev package makes one with mmdebstrap). Qt's code generators (moc, uic, rcc) are the build
# machine's own.
if(NOT ROIPVOX_DEB_ARCHITECTURE OR NOT ROIPVOX_SYSROOT)
    message(FATAL_ERROR "Set ROIPVOX_DEB_ARCHITECTURE (arm64, armhf) and ROIPVOX_SYSROOT (a root of its packages)")
endif()
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ROIPVOX_DEB_ARCHITECTURE ROIPVOX_SYSROOT)
execute_process(COMMAND dpkg-architecture -a${ROIPVOX_DEB_ARCHITECTURE} -qDEB_HOST_MULTIARCH
                OUTPUT_VARIABLE triplet OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
execute_process(COMMAND dpkg-architecture -a${ROIPVOX_DEB_ARCHITECTURE} -qDEB_HOST_GNU_CPU
                OUTPUT_VARIABLE cpu OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
execute_process(COMMAND dpkg-architecture -a${ROIPVOX_DEB_ARCHITECTURE} -qDEB_HOST_GNU_TYPE
                OUTPUT_VARIABLE gnu OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
get_filename_component(sysroot "${ROIPVOX_SYSROOT}" ABSOLUTE)

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${cpu})
set(CMAKE_C_COMPILER ${gnu}-gcc)
set(CMAKE_CXX_COMPILER ${gnu}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${triplet})
set(CMAKE_SYSROOT ${sysroot})
set(CMAKE_FIND_ROOT_PATH ${sysroot})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_PREFIX_PATH /usr/lib/${triplet}/cmake)
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu/cmake)
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${sysroot})
set(ENV{PKG_CONFIG_LIBDIR} ${sysroot}/usr/lib/${triplet}/pkgconfig:${sysroot}/usr/share/pkgconfig)
