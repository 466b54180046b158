// webform: the CGI program behind every form post of the web GUI.
#include "web/webform/webform.h"

#include <cstdio>

int main() { return webform::run(stdin, stdout); }
