# pkhsim_shipped_designs(OUT_DIR): the list of the shipped designs
# (designs/*.design), which model/shipped_designs.cc includes, written to
# OUT_DIR/model/shipped_designs.inc. The list is rewritten only when a design
# changes, and a new or changed design runs CMake again. Shared by the
# native build and the page's.
function(pkhsim_shipped_designs out_dir)
  set(root "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/..")
  file(GLOB designs CONFIGURE_DEPENDS "${root}/designs/*.design")
  list(SORT designs)
  set(list "")
  foreach(design IN LISTS designs)
    get_filename_component(name "${design}" NAME_WLE)
    file(READ "${design}" text)
    string(APPEND list "{\"${name}\", R\"pkhsim_design(${text})pkhsim_design\"},\n")
  endforeach()
  file(WRITE "${out_dir}/model/shipped_designs.inc.new" "${list}")
  configure_file("${out_dir}/model/shipped_designs.inc.new"
                 "${out_dir}/model/shipped_designs.inc" COPYONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${designs})
endfunction()
