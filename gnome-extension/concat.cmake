# SPDX-FileCopyrightText: 2026 The Tamble authors
# SPDX-License-Identifier: MIT

# cmake -DOUTPUT=file -DHEAD=a -DBODY=b -DTAIL=c -P concat.cmake: writes the three one after the other.
file(READ ${HEAD} head)
file(READ ${BODY} body)
file(READ ${TAIL} tail)
file(WRITE ${OUTPUT} "${head}${body}${tail}")
