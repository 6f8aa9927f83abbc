# Where the program looks for updates and which key their signatures must match. Release builds keep the
# defaults: the production manifest, the production key and the system's certificate store. Development
# builds (PORVIK_DEV_UPDATES, on in the debug, asan and tsan presets) generate a key pair and a test certificate
# authority into the build folder (for Windows also a test code-signing publisher), trust those, fetch updates
# from the stand-in service and take plug-in installers from it over http on loopback; the secret keys never
# leave the build folder. Nothing at run time can change these values.
include_guard(GLOBAL)

set(PORVIK_UPDATE_ENDPOINT "https://media.velmora.com/porvik/latest.json"
    CACHE STRING "Address of the release manifest (https only)")
# Placeholder of the production key's form until the release process hands over the real one.
set(PORVIK_UPDATE_PUBLIC_KEY
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgOUM1NTAxQTIxQzY2NkE4MgpSV1NDYW1ZY29nRlZuQisyZC80WGZVYmcrellJdnhFWG5JR1JiVjl4ZkluQ2tCM3VlRkI2K0U1Lwo="
    CACHE STRING "Base64 of the minisign public-key file that releases must be signed with")
set(PORVIK_UPDATE_CA_FILE "" CACHE FILEPATH
    "A certificate authority that update downloads trust besides the system's store (empty for release builds)")
if(WIN32)
  set(porvik_default_installer_kind nsis)
else()
  set(porvik_default_installer_kind zip)
endif()
set(PORVIK_INSTALLER_KIND "${porvik_default_installer_kind}" CACHE STRING
    "The kind of installer that delivers this build (nsis, zip); it picks the release manifest's platform entry")
set(PORVIK_PLUGIN_PUBLISHER_KEY "" CACHE STRING
    "Windows builds: SHA-256 (64 hexadecimal digits) of the public key of the certificate whose Authenticode signature every plug-in installer must carry besides its minisign signature (empty: no Authenticode check)")
option(PORVIK_DEV_UPDATES "Fetch updates from the stand-in and trust a key pair generated into the build folder" OFF)
set(PORVIK_DEV_UPDATES_PORT 48443 CACHE STRING "The stand-in's https port that development builds fetch updates from")

set(PORVIK_DEV_UPDATES_DIR "${CMAKE_BINARY_DIR}/dev-updates" CACHE INTERNAL "Generated update keys and test TLS files")
# The name of the test code-signing certificate made beside them for Windows builds (dev-updates/codesign.*).
set(PORVIK_DEV_PLUGIN_PUBLISHER "Velmora Porvik development publisher" CACHE INTERNAL "The test code-signing publisher")

# A minisign key pair (no password) and a certificate authority with a certificate for 127.0.0.1 and
# localhost, each made once per build folder.
function(porvik_generate_dev_update_material dir)
  file(MAKE_DIRECTORY "${dir}")
  if(NOT EXISTS "${dir}/minisign.pub" OR NOT EXISTS "${dir}/minisign.key")
    find_program(PORVIK_MINISIGN minisign REQUIRED)
    file(REMOVE "${dir}/minisign.pub" "${dir}/minisign.key")
    execute_process(COMMAND "${PORVIK_MINISIGN}" -G -W -p "${dir}/minisign.pub" -s "${dir}/minisign.key"
                    OUTPUT_QUIET RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "minisign could not generate the development update key")
    endif()
  endif()
  if(NOT EXISTS "${dir}/ca.pem" OR NOT EXISTS "${dir}/server.pem" OR NOT EXISTS "${dir}/server.key")
    find_program(PORVIK_OPENSSL openssl REQUIRED)
    file(WRITE "${dir}/server.ext"
         "subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=critical,CA:FALSE\nextendedKeyUsage=serverAuth\n")
    set(ec -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes)
    execute_process(
      COMMAND "${PORVIK_OPENSSL}" req -x509 ${ec} -keyout "${dir}/ca.key" -out "${dir}/ca.pem" -days 3650
              -subj "/CN=Velmora Porvik development CA" -addext "basicConstraints=critical,CA:TRUE"
              -addext "keyUsage=critical,keyCertSign,cRLSign"
      COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET ERROR_QUIET)
    execute_process(
      COMMAND "${PORVIK_OPENSSL}" req ${ec} -keyout "${dir}/server.key" -out "${dir}/server.csr" -subj "/CN=localhost"
      COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET ERROR_QUIET)
    execute_process(
      COMMAND "${PORVIK_OPENSSL}" x509 -req -in "${dir}/server.csr" -CA "${dir}/ca.pem" -CAkey "${dir}/ca.key"
              -CAcreateserial -out "${dir}/server.pem" -days 3650 -extfile "${dir}/server.ext"
      COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET ERROR_QUIET)
  endif()
  # A deleted or replaced file makes the next build configure again.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               "${dir}/minisign.pub" "${dir}/ca.pem" "${dir}/server.pem")
endfunction()

# A code-signing root and the test publisher's certificate under it (Windows builds): the tests sign plug-in
# installers with it (tests/windows/make-signed-installers) and development builds trust its key.
function(porvik_generate_dev_codesign_material dir)
  if(NOT EXISTS "${dir}/codesign.pem" OR NOT EXISTS "${dir}/codesign.key" OR NOT EXISTS "${dir}/codesign-ca.pem")
    find_program(PORVIK_OPENSSL openssl REQUIRED)
    file(WRITE "${dir}/codesign.ext"
         "basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n")
    set(rsa -newkey rsa:2048 -nodes)
    execute_process(
      COMMAND "${PORVIK_OPENSSL}" req -x509 ${rsa} -keyout "${dir}/codesign-ca.key" -out "${dir}/codesign-ca.pem"
              -days 3650 -subj "/CN=Velmora Porvik development code-signing root"
              -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
      COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET ERROR_QUIET)
    execute_process(
      COMMAND "${PORVIK_OPENSSL}" req ${rsa} -keyout "${dir}/codesign.key" -out "${dir}/codesign.csr"
              -subj "/CN=${PORVIK_DEV_PLUGIN_PUBLISHER}"
      COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET ERROR_QUIET)
    execute_process(
      COMMAND "${PORVIK_OPENSSL}" x509 -req -in "${dir}/codesign.csr" -CA "${dir}/codesign-ca.pem"
              -CAkey "${dir}/codesign-ca.key" -CAcreateserial -out "${dir}/codesign.pem" -days 3650
              -extfile "${dir}/codesign.ext"
      COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET ERROR_QUIET)
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${dir}/codesign.pem")
endfunction()

# SHA-256 of a certificate's public key (SubjectPublicKeyInfo, DER) in hexadecimal, into `out`.
function(porvik_certificate_key_sha256 certificate out)
  find_program(PORVIK_OPENSSL openssl REQUIRED)
  execute_process(
    COMMAND "${PORVIK_OPENSSL}" x509 -in "${certificate}" -pubkey -noout
    COMMAND "${PORVIK_OPENSSL}" pkey -pubin -outform DER
    COMMAND "${PORVIK_OPENSSL}" dgst -sha256 -r
    OUTPUT_VARIABLE digest COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCH "^[0-9a-f]+" digest "${digest}")
  set(${out} "${digest}" PARENT_SCOPE)
endfunction()

# The tests run the stand-in over https with the test authority, so they need the material too.
if(PORVIK_DEV_UPDATES OR PORVIK_BUILD_TESTS)
  porvik_generate_dev_update_material("${PORVIK_DEV_UPDATES_DIR}")
  if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
    porvik_generate_dev_codesign_material("${PORVIK_DEV_UPDATES_DIR}")
    porvik_certificate_key_sha256("${PORVIK_DEV_UPDATES_DIR}/codesign.pem" porvik_dev_key)
    set(PORVIK_DEV_PLUGIN_PUBLISHER_KEY "${porvik_dev_key}" CACHE INTERNAL "The test code-signing publisher's key")
  endif()
endif()

# The publisher's key is a SHA-256 in hexadecimal. Authenticode exists on Windows only: elsewhere no
# installer could ever pass the check.
string(TOLOWER "${PORVIK_PLUGIN_PUBLISHER_KEY}" porvik_plugin_publisher_key)
string(LENGTH "${porvik_plugin_publisher_key}" porvik_key_length)
if(NOT porvik_plugin_publisher_key STREQUAL "")
  if(NOT porvik_plugin_publisher_key MATCHES "^[0-9a-f]+$" OR NOT porvik_key_length EQUAL 64)
    message(FATAL_ERROR "PORVIK_PLUGIN_PUBLISHER_KEY must be 64 hexadecimal digits")
  endif()
  if(NOT CMAKE_SYSTEM_NAME STREQUAL "Windows")
    message(FATAL_ERROR "PORVIK_PLUGIN_PUBLISHER_KEY applies to Windows builds only")
  endif()
endif()

if(PORVIK_DEV_UPDATES)
  find_program(PORVIK_OPENSSL openssl REQUIRED)
  execute_process(COMMAND "${PORVIK_OPENSSL}" base64 -A -in "${PORVIK_DEV_UPDATES_DIR}/minisign.pub"
                  OUTPUT_VARIABLE PORVIK_UPDATE_PUBLIC_KEY_IN_USE OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
  # By name on Windows: libcurl 7.88's Schannel matches only names, never IP addresses, against the
  # certificate, which is made for both.
  if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
    set(PORVIK_UPDATE_ENDPOINT_IN_USE "https://localhost:${PORVIK_DEV_UPDATES_PORT}/porvik/latest.json")
  else()
    set(PORVIK_UPDATE_ENDPOINT_IN_USE "https://127.0.0.1:${PORVIK_DEV_UPDATES_PORT}/porvik/latest.json")
  endif()
  if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
    # Development builds for Windows run under Wine, whose drive Z: is the build machine's root.
    set(PORVIK_UPDATE_CA_FILE_IN_USE "Z:${PORVIK_DEV_UPDATES_DIR}/ca.pem")
  else()
    set(PORVIK_UPDATE_CA_FILE_IN_USE "${PORVIK_DEV_UPDATES_DIR}/ca.pem")
  endif()
  # The test publisher's key on Windows; no Authenticode check elsewhere.
  set(PORVIK_PLUGIN_PUBLISHER_KEY_IN_USE "${PORVIK_DEV_PLUGIN_PUBLISHER_KEY}")
  # Plug-in installers may come from the stand-in over plain http on this computer.
  set(PORVIK_LOOPBACK_HTTP_INSTALLERS true)
  message(STATUS "Updates: development key from ${PORVIK_DEV_UPDATES_DIR}, manifest ${PORVIK_UPDATE_ENDPOINT_IN_USE}")
else()
  set(PORVIK_UPDATE_ENDPOINT_IN_USE "${PORVIK_UPDATE_ENDPOINT}")
  set(PORVIK_UPDATE_PUBLIC_KEY_IN_USE "${PORVIK_UPDATE_PUBLIC_KEY}")
  file(TO_CMAKE_PATH "${PORVIK_UPDATE_CA_FILE}" PORVIK_UPDATE_CA_FILE_IN_USE)
  set(PORVIK_PLUGIN_PUBLISHER_KEY_IN_USE "${porvik_plugin_publisher_key}")
  set(PORVIK_LOOPBACK_HTTP_INSTALLERS false)
endif()

foreach(value PORVIK_UPDATE_ENDPOINT_IN_USE PORVIK_UPDATE_PUBLIC_KEY_IN_USE PORVIK_UPDATE_CA_FILE_IN_USE
              PORVIK_INSTALLER_KIND PORVIK_PLUGIN_PUBLISHER_KEY_IN_USE)
  if("${${value}}" MATCHES "[\"\\\\\n]")
    message(FATAL_ERROR "${value} must not contain quotes, backslashes or line breaks")
  endif()
endforeach()
