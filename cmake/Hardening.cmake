# SPDX-License-Identifier: GPL-2.0-or-later
# The hardening every binary of the build carries, the package's and CI's alike.
#
# Linux: Debian's own flags, as dpkg-buildflags gives them with hardening=+all (its optimisation,
# debug and file-prefix flags left to the build type): the strong stack protector, format
# checks, _FORTIFY_SOURCE=2, full RELRO with BIND_NOW, and PIE for programs. _FORTIFY_SOURCE
# needs optimisation, so only the optimised build types have it; Debug builds (the sanitizer
# presets among them, whose interceptors check what the fortified calls would bypass) and builds
# of no type leave it out.
#
# Windows: the strong stack protector too (mingw-w64 links its libssp statically, beside the
# other runtimes), and the PE flags that the loader's defences read, stated rather than left to
# the linker's defaults: ASLR (DYNAMICBASE, HIGHENTROPYVA) and non-executable data (NXCOMPAT).
include(CheckPIESupported)
check_pie_supported()

if(WIN32)
  add_compile_options(-fstack-protector-strong)
  add_link_options(-fstack-protector-strong LINKER:--dynamicbase LINKER:--nxcompat
                   LINKER:--high-entropy-va)
  return()
endif()

find_program(QZ_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT QZ_DPKG_BUILDFLAGS)
  message(FATAL_ERROR "dpkg-buildflags not found: it gives Debian's hardening flags (Debian "
                      "package dpkg-dev; scripts/bootstrap installs it)")
endif()
# One kind of flags (CPPFLAGS, CXXFLAGS or LDFLAGS) as a list.
function(qz_debian_hardening kind out)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env
            "DEB_BUILD_MAINT_OPTIONS=hardening=+all reproducible=-fixfilepath,-fixdebugpath"
            "DEB_${kind}_MAINT_STRIP=-g -O2" ${QZ_DPKG_BUILDFLAGS} --get ${kind}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(${out} ${flags} PARENT_SCOPE)
endfunction()
qz_debian_hardening(CPPFLAGS preprocessor_flags)
qz_debian_hardening(CXXFLAGS compiler_flags)
qz_debian_hardening(LDFLAGS linker_flags)
message(STATUS "Debian hardening: ${preprocessor_flags} ${compiler_flags} ${linker_flags}")

add_compile_options(${compiler_flags}
                    "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:${preprocessor_flags}>")
add_link_options(${linker_flags})
