# Project-wide warning set; third-party code compiled here opts out with its own flags.
function(quorvane_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
endfunction()
