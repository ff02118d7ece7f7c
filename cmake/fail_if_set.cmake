# cmake -DMISSING=a,b -P fail_if_set.cmake: a test that fails naming the
# installed programs without a man page.
if(MISSING)
  message(FATAL_ERROR "installed programs without a man page (man/NAME.1.scd): ${MISSING}")
endif()
