# SPDX-License-Identifier: GPL-2.0-or-later
# qz_add_version_resource(TARGET DESCRIPTION): gives a Windows binary its version resource
# (VersionInfo.rc.in), from the project's one version and the product's names; an executable
# also gets the project's icon.
function(qz_add_version_resource target description)
  get_target_property(type ${target} TYPE)
  set(QZ_RC_DESCRIPTION "${description}")
  set(QZ_RC_FILE $<TARGET_FILE_NAME:${target}>)
  set(QZ_RC_ICON "")
  set(QZ_RC_TYPE VFT_DLL)
  if(type STREQUAL EXECUTABLE)
    set(QZ_RC_TYPE VFT_APP)
    set(QZ_RC_ICON "1 ICON \"${QZ_ICON_ICO}\"")
  endif()
  set(configured ${CMAKE_CURRENT_BINARY_DIR}/${target}.version.rc.in)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.version.rc)
  configure_file(${QZ_VERSION_RESOURCE_TEMPLATE} ${configured} @ONLY)
  # The file's name is known once generators run.
  file(GENERATE OUTPUT ${rc} INPUT ${configured})
  target_sources(${target} PRIVATE ${rc})
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${QZ_ICON_ICO})
  add_dependencies(${target} qz_icons)
endfunction()
set(QZ_VERSION_RESOURCE_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/VersionInfo.rc.in)
