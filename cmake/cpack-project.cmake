# Read by cpack for each generator. CPack's DEB generator puts the one package summary before
# every component's description; each of the two packages gives its own first line instead.
if(CPACK_GENERATOR STREQUAL "DEB")
  unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
endif()
