/*
 * Declares the lookup of the running process's id as an unsigned 32-bit number.
 */
#pragma once
#include <cstdint>

uint32_t CurrentProcessId();
