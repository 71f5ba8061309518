# One CTest test per script of the Squirrel conformance corpus, named
# squirrel_conformance.NAME, each running the script through sq-run.
if(TARGET sq-run)
  file(GLOB conformance_scripts CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/conformance/*.nut)
  foreach(script ${conformance_scripts})
    get_filename_component(name ${script} NAME_WE)
    add_test(NAME squirrel_conformance.${name}
             COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/conformance.sh $<TARGET_FILE:sq-run> ${name})
    set_tests_properties(squirrel_conformance.${name} PROPERTIES TIMEOUT 60 LABELS conformance)
  endforeach()
endif()
