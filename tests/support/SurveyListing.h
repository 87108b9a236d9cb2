#pragma once

#include "bench/JsonWriter.h"

#include <string>

// What a copy's `list --port PATH --json` prints for a KZ device at 1.0.5.2
// (a KZ1 when asked), as the bench's survey reads it.
inline std::string SurveyListing(const std::string& path, bool kz1 = false)
{
    return "[\n  " +
           JsonObject()
               .Add("reach", "port")
               .Add("name", "ZIR")
               .Add("path", path)
               .Add("answered", true)
               .Add("version", "1.0.5.2")
               .Add("crc", "0x1A2B")
               .Add("timestamp", "Jan 15 2024 10:20:30")
               .Add("kz1", kz1)
               .Text() +
           "\n]";
}
