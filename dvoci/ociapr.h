/* libdvci: the version 7 calls on cursor and login data areas.
 *
 * This library does not offer them (see the README); they are declared so
 * that programs which still name them compile.  Such a program fails to
 * link or load if it calls one.  oci.h does not include this header. */
#ifndef OCIAPR
#define OCIAPR

#include "oratypes.h"
#include "ocidfn.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The array-bind form of this set. Its lengths sqlvl, progvl and fmtl are sb4 here, not sword as
   in obndra. Each of the four *_skip values comes in the same order as the pointer it goes with:
   pvctx, indp, alen, arcode. */
sword obindps(struct cda_def *cursor, ub1 opcode, OraText *sqlvar, sb4 sqlvl, ub1 *pvctx,
              sb4 progvl, sword ftype, sword scale, sb2 *indp, ub2 *alen, ub2 *arcode,
              sb4 pv_skip, sb4 ind_skip, sb4 alen_skip, sb4 rc_skip, ub4 maxsiz, ub4 *cursiz,
              OraText *fmt, sb4 fmtl, sword fmtt);
sword obndra(struct cda_def *cursor, OraText *sqlvar, sword sqlvl, ub1 *progv, sword progvl,
             sword ftype, sword scale, sb2 *indp, ub2 *alen, ub2 *arcode, ub4 maxsiz,
             ub4 *cursiz, OraText *fmt, sword fmtl, sword fmtt);
/* Names the placeholder by its number sqlvn instead of by text, so it has no sqlvar and sqlvl
   pair; its other arguments match obndrv. */
sword obndrn(struct cda_def *cursor, sword sqlvn, ub1 *progv, sword progvl, sword ftype,
             sword scale, sb2 *indp, OraText *fmt, sword fmtl, sword fmtt);
sword obndrv(struct cda_def *cursor, OraText *sqlvar, sword sqlvl, ub1 *progv, sword progvl,
             sword ftype, sword scale, sb2 *indp, OraText *fmt, sword fmtl, sword fmtt);
sword obreak(struct cda_def *lda);
sword ocan(struct cda_def *cursor);
sword oclose(struct cda_def *cursor);
sword ocof(struct cda_def *lda);
sword ocom(struct cda_def *lda);
sword ocon(struct cda_def *lda);
/* rlen and rcode are ub2 pointers, so any length or code written through them cannot exceed
   UB2MAXVAL, 65535. */
sword odefin(struct cda_def *cursor, sword pos, ub1 *buf, sword bufl, sword ftype, sword scale,
             sb2 *indp, OraText *fmt, sword fmtl, sword fmtt, ub2 *rlen, ub2 *rcode);
sword odefinps(struct cda_def *cursor, ub1 opcode, sword pos, ub1 *bufctx, sb4 bufl,
               sword ftype, sword scale, sb2 *indp, OraText *fmt, sb4 fmtl, sword fmtt,
               ub2 *rlen, ub2 *rcode, sb4 pv_skip, sb4 ind_skip, sb4 alen_skip, sb4 rl_skip);
/* cbuf is sb1 * while the other calls here take text as OraText *, so passing an OraText buffer
   needs a cast. */
sword odescr(struct cda_def *cursor, sword pos, sb4 *dbsize, sb2 *dbtype, sb1 *cbuf,
             sb4 *cbufl, sb4 *dsize, sb2 *prec, sb2 *scale, sb2 *nullok);
sword odessp(struct cda_def *cursor, OraText *objnam, size_t onlen, ub1 *rsv1, size_t rsv1ln,
             ub1 *rsv2, size_t rsv2ln, ub2 *ovrld, ub2 *pos, ub2 *level, OraText **argnam,
             ub2 *arnlen, ub2 *dtype, ub1 *defsup, ub1 *mode, ub4 *dtsiz, sb2 *prec,
             sb2 *scale, ub1 *radix, ub4 *spare, ub4 *arrsiz);
/* Unlike oermsg below, this takes the login data area and the buffer size; oermsg has only rcode
   and buf, so it is not told how large buf is. */
sword oerhms(struct cda_def *lda, sb2 rcode, OraText *buf, sword bufsiz);
sword oermsg(sb2 rcode, OraText *buf);
sword oexec(struct cda_def *cursor);
sword oexfet(struct cda_def *cursor, ub4 nrows, sword cancel, sword exact);
sword oexn(struct cda_def *cursor, sword iters, sword rowoff);
sword ofen(struct cda_def *cursor, sword nrows);
sword ofetch(struct cda_def *cursor);
sword oflng(struct cda_def *cursor, sword pos, ub1 *buf, sb4 bufl, sword dtype, ub4 *retl,
            sb4 offset);
sword ogetpi(struct cda_def *cursor, ub1 *piecep, void **ctxpp, ub4 *iterp, ub4 *indexp);
sword oopt(struct cda_def *cursor, sword rbopt, sword waitopt);
sword opinit(ub4 mode);
/* The host data area hda is a separate ub1 buffer passed beside the lda, and each text argument
   carries its own sword length. */
sword olog(struct cda_def *lda, ub1 *hda, OraText *uid, sword uidl, OraText *pswd, sword pswdl,
           OraText *conn, sword connl, ub4 mode);
sword ologof(struct cda_def *lda);
sword oopen(struct cda_def *cursor, struct cda_def *lda, OraText *dbn, sword dbnl, sword arsize,
            OraText *uid, sword uidl);
sword oparse(struct cda_def *cursor, OraText *sqlstm, sb4 sqllen, sword defflg, ub4 lngflg);
sword orol(struct cda_def *lda);
sword osetpi(struct cda_def *cursor, ub1 piece, void *bufp, ub4 *lenp);
/* sqlld2 and sqllda return void, so their outcome can only be read back from the fields of the lda
   they are given. */
void sqlld2(struct cda_def *lda, OraText *cname, sb4 *cnlen);
void sqllda(struct cda_def *lda);
sword onbset(struct cda_def *lda);
sword onbtst(struct cda_def *lda);
sword onbclr(struct cda_def *lda);
sword ognfd(struct cda_def *lda, void *fdp);

#ifdef __cplusplus
}
#endif
#endif
