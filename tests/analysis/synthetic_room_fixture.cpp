/*
 * Defines the fixture's static context and buffers, shared by every test.
 */
#include "synthetic_room_fixture.h"

namespace analysis_test {

qly_context Library::ctx;
qly_buffers Library::buf;

}  // namespace analysis_test
