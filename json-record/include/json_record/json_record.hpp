#pragma once
// The JSON record layer: parsed values (value.hpp), declarative record reading
// (read.hpp) and the compact writer (write.hpp). See read.hpp for a worked example.
#include <json_record/error.hpp>
#include <json_record/read.hpp>
#include <json_record/value.hpp>
#include <json_record/write.hpp>
