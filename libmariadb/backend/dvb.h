/* The private connection engine under libdvclnt.
 *
 * This interface is the only door between our records (mysql.h) and the
 * engine; it names none of the engine's types.  Its implementation is
 * compiled against the engine's headers and linked with the engine's
 * archive into one object whose engine symbols are renamed and made local,
 * so nothing of the engine is visible outside libdvclnt.
 */
#ifndef DVCLNT_DVB_H
#define DVCLNT_DVB_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct dvb_conn dvb_conn;
typedef struct dvb_res dvb_res;

/* What a connection reports after each call. */
typedef struct dvb_state {
  unsigned long thread_id;
  unsigned int server_status;
  unsigned int field_count;
  unsigned long long affected_rows;
  unsigned long long insert_id;
  unsigned int warning_count;
} dvb_state;

/* One result column; the texts belong to the result. */
typedef struct dvb_field {
  const char *name, *org_name, *table, *org_table, *db, *catalog, *def;
  unsigned long length, max_length;
  unsigned int name_length, org_name_length, table_length, org_table_length;
  unsigned int db_length, catalog_length, def_length;
  unsigned int flags, decimals, charsetnr;
  int type;
} dvb_field;

int dvb_server_init(void);
void dvb_server_end(void);
const char *dvb_client_info(void);
unsigned long dvb_client_version(void);

dvb_conn *dvb_init(void);
void dvb_close(dvb_conn *c);
/* Options by their engine meaning; 0 on success. */
int dvb_set_timeout(dvb_conn *c, int which /* 0 connect, 11 read, 12 write */, unsigned int seconds);
int dvb_set_charset(dvb_conn *c, const char *name);
int dvb_connect(dvb_conn *c, const char *host, const char *user, const char *passwd,
                const char *db, unsigned int port, const char *unix_socket,
                unsigned long client_flag);
void dvb_get_state(dvb_conn *c, dvb_state *out);
int dvb_ping(dvb_conn *c);
const char *dvb_server_info(dvb_conn *c);
unsigned long dvb_server_version(dvb_conn *c);
int dvb_set_character_set(dvb_conn *c, const char *csname);
const char *dvb_character_set_name(dvb_conn *c);
unsigned long dvb_escape(dvb_conn *c, char *to, const char *from, unsigned long length);

int dvb_query(dvb_conn *c, const char *q, unsigned long length);
int dvb_next_result(dvb_conn *c);
dvb_res *dvb_store_result(dvb_conn *c);
unsigned long long dvb_num_rows(dvb_res *r);
unsigned int dvb_num_fields(dvb_res *r);
void dvb_field_at(dvb_res *r, unsigned int i, dvb_field *out);
char **dvb_fetch_row(dvb_res *r);
unsigned long *dvb_fetch_lengths(dvb_res *r);
void dvb_data_seek(dvb_res *r, unsigned long long offset);
void dvb_free_result(dvb_res *r);

unsigned int dvb_errno(dvb_conn *c);
const char *dvb_error(dvb_conn *c);
const char *dvb_sqlstate(dvb_conn *c);

#ifdef __cplusplus
}
#endif
#endif
