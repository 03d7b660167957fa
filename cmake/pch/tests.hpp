// What every test also includes: GoogleTest and GoogleMock.
#pragma once
#include "common.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
