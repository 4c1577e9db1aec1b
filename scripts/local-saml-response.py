#!/usr/bin/python3
"""Prints a SAML response of the local service's Okta-like identity provider, as a program named by
ExecutablePath for AuthenticationType=External Credentials prints one: it signs in as okta-user and reads the
response from the application's page. Usage (the port and CA file that tests/service/start.sh printed):

    local-saml-response.py PORT CA_FILE
"""

import argparse
import html
import http.client
import json
import re
import ssl
import sys


def exchange(connection, method, target, body=None, headers=None):
    connection.request(method, target, body=body, headers=headers or {})
    answer = connection.getresponse()
    text = answer.read().decode("utf-8", "replace")
    if answer.status != 200:
        raise SystemExit(f"{method} {target} answered {answer.status}")
    return text


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("port", type=int, help="the port= that tests/service/start.sh printed")
    parser.add_argument("ca_file", help="the ca= file it printed")
    arguments = parser.parse_args()
    port, ca_file = arguments.port, arguments.ca_file
    try:
        context = ssl.create_default_context(cafile=ca_file)
    except (OSError, ssl.SSLError) as error:
        raise SystemExit(f"local-saml-response.py: cannot read the CA file {ca_file}: "
                         f"{error.strerror or error}") from None
    connection = http.client.HTTPSConnection("127.0.0.1", port, timeout=30, context=context)
    try:
        signed_in = json.loads(exchange(connection, "POST", "/api/v1/authn",
                                        json.dumps({"username": "okta-user", "password": "okta-password"}),
                                        {"content-type": "application/json"}))
        page = exchange(connection, "GET", f"/home/lumara_odbc/exk1app?onetimetoken={signed_in['sessionToken']}")
    except ssl.SSLCertVerificationError as error:
        raise SystemExit(f"local-saml-response.py: the service on port {port} is not one {ca_file} vouches for "
                         f"({error.verify_message}): give the ca= file that tests/service/start.sh printed") from None
    except (OSError, http.client.HTTPException, ValueError, KeyError) as error:
        raise SystemExit(f"local-saml-response.py: no answer from a local service on port {port} "
                         f"({getattr(error, 'strerror', None) or error}): is it running? "
                         "(bash scripts/local-service-connection.sh starts one)") from None
    finally:
        connection.close()
    found = re.search(r'name="SAMLResponse"[^>]*value="([^"]*)"', page)
    if found is None:
        raise SystemExit("the application page holds no SAML response")
    print(html.unescape(found.group(1)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
