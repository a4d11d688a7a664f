#include "FakeFileManager.hpp"
