#include "tests/server/mirror/mirror_fixture.h"
