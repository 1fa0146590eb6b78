#pragma once
// The FTP statements `.openftp` ... `.rnftp` and the SFTP statements
// `.opensftp` ... `.rnsftp`, registered with the interpreter.
namespace tarvo::ftp {

void register_statements();

}  // namespace tarvo::ftp
