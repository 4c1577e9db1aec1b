// The ODBC functions the end-to-end C programs call, bound at run time from the library a program is given: the
// driver manager ("libodbc.so.2") or the driver's own library, as an application linking the driver calls it.
#pragma once

#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>
#include <stdio.h>
#include <stdlib.h>

static SQLRETURN (*AllocHandle)(SQLSMALLINT, SQLHANDLE, SQLHANDLE*);
static SQLRETURN (*FreeHandle)(SQLSMALLINT, SQLHANDLE);
static SQLRETURN (*SetEnvAttr)(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER);
static SQLRETURN (*DriverConnect)(SQLHDBC, SQLHWND, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*,
                                  SQLUSMALLINT);
static SQLRETURN (*Disconnect)(SQLHDBC);
static SQLRETURN (*SetStmtAttr)(SQLHSTMT, SQLINTEGER, SQLPOINTER, SQLINTEGER);
static SQLRETURN (*ExecDirect)(SQLHSTMT, SQLCHAR*, SQLINTEGER);
static SQLRETURN (*BindCol)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*);
static SQLRETURN (*Fetch)(SQLHSTMT);
static SQLRETURN (*GetDescField)(SQLHDESC, SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLINTEGER, SQLINTEGER*);
static SQLRETURN (*GetDiagRec)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLCHAR*, SQLINTEGER*, SQLCHAR*, SQLSMALLINT,
                               SQLSMALLINT*);

static void Bind(void* library, void** function, const char* name) {
    *function = dlsym(library, name);
    if (*function == NULL) {
        fprintf(stderr, "no %s in the library\n", name);
        exit(2);
    }
}

// Loads the library and binds every function above; exits 2 when one cannot be had.
static void BindOdbcFunctions(const char* library_name) {
    void* library = dlopen(library_name, RTLD_NOW);
    if (library == NULL) {
        fprintf(stderr, "%s\n", dlerror());
        exit(2);
    }
    Bind(library, (void**)&AllocHandle, "SQLAllocHandle");
    Bind(library, (void**)&FreeHandle, "SQLFreeHandle");
    Bind(library, (void**)&SetEnvAttr, "SQLSetEnvAttr");
    Bind(library, (void**)&DriverConnect, "SQLDriverConnect");
    Bind(library, (void**)&Disconnect, "SQLDisconnect");
    Bind(library, (void**)&SetStmtAttr, "SQLSetStmtAttr");
    Bind(library, (void**)&ExecDirect, "SQLExecDirect");
    Bind(library, (void**)&BindCol, "SQLBindCol");
    Bind(library, (void**)&Fetch, "SQLFetch");
    Bind(library, (void**)&GetDescField, "SQLGetDescField");
    Bind(library, (void**)&GetDiagRec, "SQLGetDiagRec");
}
