# What scripts/package checks before it packages: whether this build carries the development
# settings (it refuses them unless a development package is asked for).
string(COMPARE EQUAL "${QUILLO_SERVER_KEY}" "${QUILLO_DEVELOPMENT_SERVER_KEY}" development_key)
string(COMPARE EQUAL "${QUILLO_DEV_PASSCODE}" "${QUILLO_DEVELOPMENT_PASSCODE}" development_passcode)
set(env_override 0)
if(QUILLO_ENV_OVERRIDE)
  set(env_override 1)
endif()
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/package-settings.txt CONTENT
"service_url=${QUILLO_SERVICE_URL}
development_server_key=${development_key}
development_passcode=${development_passcode}
env_override=${env_override}
")
