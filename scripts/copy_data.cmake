# Copies the program's data files beside the executable:
#   cmake -DSOURCE=<data folder> -DDEST=<target folder> -P copy_data.cmake
# Every file is refreshed on every build, except the configuration: the shipped one is only a
# default, and a configuration already in place (saved by the setup wizard) is kept.
cmake_minimum_required(VERSION 3.25)
if(NOT SOURCE OR NOT DEST)
  message(FATAL_ERROR "copy_data.cmake needs -DSOURCE=... and -DDEST=...")
endif()
set(keep_if_present "tamblin_config.yaml")

file(MAKE_DIRECTORY "${DEST}")
file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${SOURCE}" "${SOURCE}/*")
foreach(rel IN LISTS entries)
  set(from "${SOURCE}/${rel}")
  set(to "${DEST}/${rel}")
  if(IS_DIRECTORY "${from}")
    file(MAKE_DIRECTORY "${to}")
  elseif(rel IN_LIST keep_if_present AND EXISTS "${to}")
    continue()
  else()
    get_filename_component(parent "${to}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    file(COPY_FILE "${from}" "${to}" ONLY_IF_DIFFERENT)
  endif()
endforeach()
