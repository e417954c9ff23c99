# SPDX-License-Identifier: GPL-2.0-or-later
# qz_exports_only(TARGET MAP): links a plug-in binary so that it exports exactly the symbols its
# linker version script MAP names and nothing else, on Linux; Windows binaries export what they
# mark dllexport. The binary relinks when the script changes.
function(qz_exports_only target map)
  if(WIN32)
    return()
  endif()
  target_link_options(${target} PRIVATE "LINKER:--version-script=${map}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
endfunction()
