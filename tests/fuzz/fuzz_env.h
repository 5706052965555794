#pragma once
// The process-wide ground the harnesses share: a private scratch directory with a registry
// file, the settings loaded once, and the module's messages sent to a discarded console.
#include <string>

// Created on the first call; lives until the process exits.
const std::string& FuzzScratchDir();
// Writes bytes to a file in the scratch directory and returns its path.
std::string WriteFuzzFile(const char* name, const void* data, size_t size);
