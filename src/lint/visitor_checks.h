#pragma once
// Visitor data that a page writes into itself unescaped: what a visitor sends (GET, POST,
// GETFORMFIELD, GETCOOKIE, a %HTTP_...% tag inside a block) reaching WRITE, directly or
// through variables and subroutine parameters, without ENCODEHTML on the way, can add
// markup or script to the page that the next reader runs.
#include "lint/findings.h"
#include "lint/script_outline.h"

void CheckVisitorData(const ScriptOutline& outline, Findings* findings);
