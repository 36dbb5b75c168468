/*
 * Checks that CleanEnvironmentForSpawn drops NOTIFY_SOCKET and INVOCATION_ID by their whole names:
 * NOTIFY_SOCKET_X and MY_INVOCATION_ID stay, and the remaining entries keep their order.
 */
#include <gtest/gtest.h>

#include "platform/service/spawn_environment.h"

TEST(SpawnEnvironment, DropsOnlyTheServiceManagerVariables)
{
    const char* environment[] = {"PATH=/bin", "NOTIFY_SOCKET=@sd", "INVOCATION_ID=abc", "NOTIFY_SOCKET_X=1",
                                 "MY_INVOCATION_ID=2", "KAVRO_RUNTIME_DIR=/run/x", nullptr};
    EXPECT_EQ(kp::service::CleanEnvironmentForSpawn(environment),
              (std::vector<std::string>{"PATH=/bin", "NOTIFY_SOCKET_X=1", "MY_INVOCATION_ID=2",
                                        "KAVRO_RUNTIME_DIR=/run/x"}));
}
