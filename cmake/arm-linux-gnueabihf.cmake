# Cross build for 32-bit ARM hard-float with Debian's cross compiler against
# Debian's multiarch armhf packages. They live in /usr (no sysroot): armhf
# libraries in /usr/lib/arm-linux-gnueabihf, headers shared in /usr/include.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
# Keeps library and package searches in the armhf directory, never the host's.
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

# Tests run under the user-mode emulator. "-L /" makes it use the loader of
# libc6:armhf, so loader and libc come from one build (the cross package's
# loader with that libc crashes any program that starts a thread).
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L /)

# Otherwise pkg-config answers with the host's jsoncpp and the link fails.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# The parts of Boost in use are header-only: the host's headers serve, and the
# host's BoostConfig (with its x86-64 library paths) must not be picked up.
set(Boost_NO_BOOST_CMAKE ON)
set(BOOST_INCLUDEDIR /usr/include)

# GCC notes that it passes 8-byte-aligned types by value differently since
# 7.1; only libstdc++ internals inlined into tests trigger it, nothing on the
# plug-in's interface with the host.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")
