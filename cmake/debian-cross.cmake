# Cross-building for another Debian architecture with Debian's multiarch packages:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/debian-cross.cmake -DROIPVOX_DEB_ARCHITECTURE=arm64 ...
# needs crossbuild-essential-ARCH and qt6-base-dev:ARCH, qt6-serialport-dev:ARCH installed; Qt's
# code generators (moc, uic, rcc) are the build machine's own.
if(NOT ROIPVOX_DEB_ARCHITECTURE)
    message(FATAL_ERROR "Set ROIPVOX_DEB_ARCHITECTURE (arm64, armhf)")
endif()
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ROIPVOX_DEB_ARCHITECTURE)
execute_process(COMMAND dpkg-architecture -a${ROIPVOX_DEB_ARCHITECTURE} -qDEB_HOST_MULTIARCH
                OUTPUT_VARIABLE triplet OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
execute_process(COMMAND dpkg-architecture -a${ROIPVOX_DEB_ARCHITECTURE} -qDEB_HOST_GNU_CPU
                OUTPUT_VARIABLE cpu OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${cpu})
set(CMAKE_C_COMPILER ${triplet}-gcc)
set(CMAKE_CXX_COMPILER ${triplet}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_ROOT_PATH /usr/${triplet} /usr /usr/lib/${triplet})
set(CMAKE_PREFIX_PATH /usr/lib/${triplet}/cmake)
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
set(PKG_CONFIG_EXECUTABLE ${triplet}-pkg-config)
