#pragma once

#include <sql.h>

#include <string>
#include <variant>

// Values of attributes, descriptor fields and column attributes as the handles keep them. The first three
// alternatives are 64-bit: a pointer, a signed length and an unsigned length.
using AttributeValue =
    std::variant<SQLPOINTER, SQLLEN, SQLULEN, SQLUINTEGER, SQLINTEGER, SQLUSMALLINT, SQLSMALLINT, std::string>;

// Answers of SQLGetInfo: 16-bit, 32-bit or text.
using InfoValue = std::variant<SQLUSMALLINT, SQLSMALLINT, SQLUINTEGER, SQLINTEGER, std::string>;

// SQLGetConnectAttr and SQLGetStmtAttr.
struct AttributeRequest {
    SQLINTEGER attribute = 0;
    AttributeValue value;
};

// SQLGetInfo.
struct InfoRequest {
    SQLUSMALLINT info_type = 0;
    InfoValue value;
};

// SQLColAttribute.
struct ColumnAttributeRequest {
    SQLUSMALLINT column_number = 0;
    SQLUSMALLINT field_identifier = 0;
    AttributeValue value;
};

struct GetDescFieldRequest {
    SQLSMALLINT record_number = 0;
    SQLSMALLINT field_identifier = 0;
    AttributeValue value;
};

struct GetDescRecordRequest {
    SQLSMALLINT record_number = 0;
    std::string name;
    SQLSMALLINT type = 0;
    SQLSMALLINT subtype = 0;
    SQLLEN length = 0;
    SQLSMALLINT precision = 0;
    SQLSMALLINT scale = 0;
    SQLSMALLINT nullable = 0;
};

struct SetDescFieldRequest {
    SQLSMALLINT record_number = 0;
    SQLSMALLINT field_identifier = 0;
    SQLPOINTER value = nullptr;
    SQLINTEGER buffer_length = 0;
    bool wide = false;
};

struct SetDescRecordRequest {
    SQLSMALLINT record_number = 0;
    SQLSMALLINT type = 0;
    SQLSMALLINT subtype = 0;
    SQLLEN length = 0;
    SQLSMALLINT precision = 0;
    SQLSMALLINT scale = 0;
    SQLPOINTER data = nullptr;
    SQLLEN* string_length = nullptr;
    SQLLEN* indicator = nullptr;
};
