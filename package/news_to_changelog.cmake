# Writes NEWS.md as a Debian changelog, the form dpkg and lintian read in a native package.
# Each "## VERSION (YYYY-MM-DD)" section is one entry; its lines are indented two columns,
# its "- " items become "* " items, and the text before the first section is left out.
# Usage: cmake -DNEWS=NEWS.md -DOUTPUT=changelog -DPACKAGE=NAME -DMAINTAINER="NAME <MAIL>"
#              -P news_to_changelog.cmake

# The date as RFC 2822 wants it, weekday first (Sakamoto's method for the weekday).
function(rfc2822_date iso result)
  string(REGEX MATCH "^([0-9]+)-([0-9]+)-([0-9]+)$" match "${iso}")
  if(NOT match)
    message(FATAL_ERROR "${NEWS}: a version's date is not YYYY-MM-DD: ${iso}")
  endif()
  math(EXPR year "${CMAKE_MATCH_1}")
  math(EXPR month "${CMAKE_MATCH_2}")
  math(EXPR day "${CMAKE_MATCH_3}")
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR index "${month} - 1")
  list(GET offsets ${index} offset)
  set(y ${year})
  if(month LESS 3)
    math(EXPR y "${y} - 1")
  endif()
  math(EXPR weekday "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${day}) % 7")
  set(weekdays Sun Mon Tue Wed Thu Fri Sat)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET weekdays ${weekday} weekday_name)
  list(GET months ${index} month_name)
  set(${result} "${weekday_name}, ${day} ${month_name} ${year} 00:00:00 +0000" PARENT_SCOPE)
endfunction()

file(READ "${NEWS}" news)
string(REGEX MATCHALL "\n## [^\n]*" headers "\n${news}")
if(NOT headers)
  message(FATAL_ERROR "${NEWS} has no \"## VERSION (DATE)\" section")
endif()
set(changelog "")
foreach(header IN LISTS headers)
  if(NOT header MATCHES "^\n## ([^ ]+) \\(([0-9-]+)\\)$")
    message(FATAL_ERROR "${NEWS}: not \"## VERSION (YYYY-MM-DD)\":${header}")
  endif()
  set(version ${CMAKE_MATCH_1})
  rfc2822_date(${CMAKE_MATCH_2} date)
  # The section's text runs to the next header or the end of the file.
  string(FIND "${news}" "${header}\n" start)
  string(LENGTH "${header}\n" header_length)
  math(EXPR start "${start} + ${header_length}")
  string(SUBSTRING "${news}" ${start} -1 body)
  string(FIND "${body}" "\n## " end)
  string(SUBSTRING "${body}" 0 ${end} body)
  string(STRIP "${body}" body)
  # A leading line end stands for the start, since "^" would match after every match.
  string(REGEX REPLACE "\n- " "\n* " body "\n${body}")
  string(REGEX REPLACE "\n([^\n])" "\n  \\1" body "${body}")
  string(SUBSTRING "${body}" 1 -1 body)
  string(APPEND changelog "${PACKAGE} (${version}) unstable; urgency=medium\n\n${body}\n\n"
                          " -- ${MAINTAINER}  ${date}\n\n")
endforeach()
string(REGEX REPLACE "\n+$" "\n" changelog "${changelog}")
file(WRITE "${OUTPUT}" "${changelog}")
