# SPDX-License-Identifier: GPL-2.0-or-later
# Run by cmake --install before it copies anything: every folder the install writes into must be
# writable, or the install stops here with one message that names the folder and the ways out,
# rather than failing halfway with some files copied.

# The folder itself, or its nearest existing parent that the install would create it in.
function(qz_existing_folder path out)
  while(NOT EXISTS "${path}")
    get_filename_component(path "${path}" DIRECTORY)
  endwhile()
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

function(qz_check_writable ofx_dir)
  if(IS_ABSOLUTE "${ofx_dir}")
    set(ofx_dir "$ENV{DESTDIR}${ofx_dir}")
  else()
    set(ofx_dir "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${ofx_dir}")
  endif()
  foreach(target "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}" "${ofx_dir}")
    qz_existing_folder("${target}" folder)
    # A file made and removed again: the one test of the right to write that CMake has.
    set(probe "${folder}/.qz-threshold-install-check")
    execute_process(COMMAND ${CMAKE_COMMAND} -E touch "${probe}" RESULT_VARIABLE failed
                    OUTPUT_QUIET ERROR_QUIET)
    if(failed)
      message(FATAL_ERROR "cannot install into ${target}: ${folder} is not writable by this user. "
              "Install as root, choose a prefix of your own (cmake --install BUILD --prefix "
              "~/.local, with -DQZ_INSTALL_OFXDIR=OFX/Plugins given to cmake for the OpenFX "
              "bundle), or stage the files with DESTDIR=FOLDER cmake --install BUILD. Nothing "
              "was installed.")
    endif()
    file(REMOVE "${probe}")
  endforeach()
endfunction()
