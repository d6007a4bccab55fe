# The screens: page templates, style sheet and script are compiled into the library.
set(CORVANE_TEMPLATE_DIR ${PROJECT_SOURCE_DIR}/src/corvane/templates)
set(CORVANE_TEMPLATE_FILES
  upload.html
  mapping.html
  result.html
  simulation.html
  oos_result.html
  _header.html
  _footer.html
  _firm_card.html
  _simulation_form.html
  _oos_comparison.html
  _risk_ladder.html
  _landscape.html
  corvane.css
  corvane.js
)
set(CORVANE_TEMPLATE_PATHS ${CORVANE_TEMPLATE_FILES})
list(TRANSFORM CORVANE_TEMPLATE_PATHS PREPEND ${CORVANE_TEMPLATE_DIR}/)
string(REPLACE ";" "," CORVANE_TEMPLATE_ARGUMENT "${CORVANE_TEMPLATE_FILES}")
set(CORVANE_EMBEDDED_SOURCE ${CMAKE_CURRENT_BINARY_DIR}/embedded_templates.cpp)
add_custom_command(
  OUTPUT ${CORVANE_EMBEDDED_SOURCE}
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CORVANE_TEMPLATE_DIR} -DFILES=${CORVANE_TEMPLATE_ARGUMENT}
          -DOUTPUT=${CORVANE_EMBEDDED_SOURCE} -P ${CORVANE_TEMPLATE_DIR}/embed.cmake
  DEPENDS ${CORVANE_TEMPLATE_PATHS} ${CORVANE_TEMPLATE_DIR}/embed.cmake
  COMMENT "Embedding the page templates"
  VERBATIM)

target_sources(corvane_webapp PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/views.cpp
  ${CMAKE_CURRENT_LIST_DIR}/data.cpp
  ${CMAKE_CURRENT_LIST_DIR}/assets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/intervals.cpp
  ${CMAKE_CURRENT_LIST_DIR}/challenge_views.cpp
  ${CMAKE_CURRENT_LIST_DIR}/landscape.cpp
  ${CORVANE_EMBEDDED_SOURCE}
)
