#include "result_codes.h"

#include <cstdio>

namespace {

// Every result code that GM/T 0016-2012 defines, in code order.
const ResultCode kResultCodes[] = {
    {0x00000000, "SAR_OK", "success", "成功"},
    {0x0A000001, "SAR_FAIL", "failed; from SKF_EnumDev: no listed library reports a token", "失败；来自 SKF_EnumDev 时：列表中没有任何库报告 USBKey"},
    {0x0A000002, "SAR_UNKNOWNERR", "unknown error", "未知错误"},
    {0x0A000003, "SAR_NOTSUPPORTYETERR", "not supported: no listed library has a token of that name, or its library lacks the function", "不支持：列表中没有任何库有该名称的 USBKey，或其库缺少该函数"},
    {0x0A000004, "SAR_FILEERR", "file error", "文件错误"},
    {0x0A000005, "SAR_INVALIDHANDLEERR", "invalid handle", "句柄无效"},
    {0x0A000006, "SAR_INVALIDPARAMERR", "invalid parameter", "参数无效"},
    {0x0A000007, "SAR_READFILEERR", "cannot read the file", "无法读取文件"},
    {0x0A000008, "SAR_WRITEFILEERR", "cannot write the file", "无法写入文件"},
    {0x0A000009, "SAR_NAMELENERR", "name too long", "名称过长"},
    {0x0A00000A, "SAR_KEYUSAGEERR", "key not meant for this use", "密钥不能用于此用途"},
    {0x0A00000B, "SAR_MODULUSLENERR", "wrong modulus length", "模长错误"},
    {0x0A00000C, "SAR_NOTINITIALIZEERR", "not initialized", "未初始化"},
    {0x0A00000D, "SAR_OBJERR", "wrong object", "对象错误"},
    {0x0A00000E, "SAR_MEMORYERR", "out of memory", "内存不足"},
    {0x0A00000F, "SAR_TIMEOUTERR", "timed out", "超时"},
    {0x0A000010, "SAR_INDATALENERR", "wrong input data length", "输入数据长度错误"},
    {0x0A000011, "SAR_INDATAERR", "wrong input data", "输入数据错误"},
    {0x0A000012, "SAR_GENRANDERR", "random number generation failed", "生成随机数失败"},
    {0x0A000013, "SAR_HASHOBJERR", "wrong hash object", "杂凑对象错误"},
    {0x0A000014, "SAR_HASHERR", "hash failed", "杂凑运算失败"},
    {0x0A000015, "SAR_GENRSAKEYERR", "RSA key generation failed", "生成 RSA 密钥失败"},
    {0x0A000016, "SAR_RSAMODULUSLENERR", "wrong RSA modulus length", "RSA 模长错误"},
    {0x0A000017, "SAR_CSPIMPRTPUBKEYERR", "public key import failed", "导入公钥失败"},
    {0x0A000018, "SAR_RSAENCERR", "RSA encryption failed", "RSA 加密失败"},
    {0x0A000019, "SAR_RSADECERR", "RSA decryption failed", "RSA 解密失败"},
    {0x0A00001A, "SAR_HASHNOTEQUALERR", "hashes differ", "杂凑值不相等"},
    {0x0A00001B, "SAR_KEYNOTFOUNTERR", "key not found", "找不到密钥"},
    {0x0A00001C, "SAR_CERTNOTFOUNTERR", "certificate not found", "找不到证书"},
    {0x0A00001D, "SAR_NOTEXPORTERR", "not exportable", "不可导出"},
    {0x0A00001E, "SAR_DECRYPTPADERR", "wrong padding after decryption", "解密后的填充错误"},
    {0x0A00001F, "SAR_MACLENERR", "wrong MAC length", "MAC 长度错误"},
    {0x0A000020, "SAR_BUFFER_TOO_SMALL", "buffer too small", "缓冲区太小"},
    {0x0A000021, "SAR_KEYINFOTYPEERR", "wrong key type", "密钥类型错误"},
    {0x0A000022, "SAR_NOT_EVENTERR", "no event: the wait was cancelled", "没有事件：等待已取消"},
    {0x0A000023, "SAR_DEVICE_REMOVED", "token removed", "USBKey 已拔出"},
    {0x0A000024, "SAR_PIN_INCORRECT", "wrong PIN", "PIN 错误"},
    {0x0A000025, "SAR_PIN_LOCKED", "PIN locked", "PIN 已锁定"},
    {0x0A000026, "SAR_PIN_INVALID", "PIN not valid", "PIN 无效"},
    {0x0A000027, "SAR_PIN_LEN_RANGE", "PIN length out of range", "PIN 长度超出范围"},
    {0x0A000028, "SAR_USER_ALREADY_LOGGED_IN", "already logged in", "已经登录"},
    {0x0A000029, "SAR_USER_PIN_NOT_INITIALIZED", "user PIN not set", "用户 PIN 未设置"},
    {0x0A00002A, "SAR_USER_TYPE_INVALID", "wrong PIN type", "PIN 类型错误"},
    {0x0A00002B, "SAR_APPLICATION_NAME_INVALID", "invalid application name", "应用名称无效"},
    {0x0A00002C, "SAR_APPLICATION_EXISTS", "application exists already", "应用已存在"},
    {0x0A00002D, "SAR_USER_NOT_LOGGED_IN", "not logged in", "未登录"},
    {0x0A00002E, "SAR_APPLICATION_NOT_EXISTS", "no such application", "没有该应用"},
    {0x0A00002F, "SAR_FILE_ALREADY_EXIST", "file exists already", "文件已存在"},
    {0x0A000030, "SAR_NO_ROOM", "no room left on the token", "USBKey 上没有剩余空间"},
    {0x0A000031, "SAR_FILE_NOT_EXIST", "no such file", "没有该文件"},
    {0x0A000032, "SAR_REACH_MAX_CONTAINER_COUNT", "no room for another container", "没有空间再建容器"},
};

const ResultCode* Find(uint32_t code) {
  for (const ResultCode& r : kResultCodes)
    if (r.code == code) return &r;
  return nullptr;
}

}  // namespace

const ResultCode* ResultCodeTable(size_t* count) {
  *count = sizeof kResultCodes / sizeof kResultCodes[0];
  return kResultCodes;
}

const char* ResultCodeName(uint32_t code) {
  const ResultCode* r = Find(code);
  return r ? r->name : nullptr;
}

const char* ResultCodeMeaning(uint32_t code) {
  const ResultCode* r = Find(code);
  return r ? r->meaning : "not a GM/T 0016 code: the vendor's own";
}

const char* ResultCodeMeaningZh(uint32_t code) {
  const ResultCode* r = Find(code);
  return r ? r->meaningZh : "不是 GM/T 0016 定义的结果码：厂商自定义";
}

std::string DescribeResult(uint32_t code) {
  char buf[48];
  const char* name = ResultCodeName(code);
  std::snprintf(buf, sizeof buf, "0x%08X %s", static_cast<unsigned>(code), name ? name : "unknown");
  return buf;
}

std::string ExplainResult(uint32_t code) { return DescribeResult(code) + ": " + ResultCodeMeaning(code); }

std::string ExplainResultZh(uint32_t code) {
  return DescribeResult(code) + "\xEF\xBC\x9A" /* full-width colon */ + ResultCodeMeaningZh(code);
}
