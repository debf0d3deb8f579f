# Writes the build's link graph to link-graph.txt in the build folder, one line per target:
# "name: what it links". scripts/layers checks the includes against it. Written when the build
# files are generated, so the check only reads; the links are the targets' own, cycles included.

function(quillo_targets_below dir out)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(folders DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(folder IN LISTS folders)
    quillo_targets_below("${folder}" more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(quillo_write_link_graph)
  quillo_targets_below("${CMAKE_SOURCE_DIR}" targets)
  set(lines "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      set(links "$<TARGET_PROPERTY:${target},INTERFACE_LINK_LIBRARIES>")
    else()
      set(links "$<TARGET_PROPERTY:${target},LINK_LIBRARIES>")
    endif()
    string(APPEND lines "${target}: $<JOIN:${links}, >\n")
  endforeach()
  file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/link-graph.txt" CONTENT "${lines}")
endfunction()
